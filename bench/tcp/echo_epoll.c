/* The peer of the TCP server benchmark: a plain single-threaded epoll line
 * echo server in C. Each line received is answered with "echo " and the line
 * and CR LF, as the benchmark's script service does.
 *   echo_epoll PORTFILE      (listens on 127.0.0.1, a port the system picks) */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

struct conn {
    int fd;
    size_t used;
    char line[4096];
};

static void serve(struct conn* c) {
    char in[4096];
    for (;;) {
        ssize_t n = recv(c->fd, in, sizeof in, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(c->fd);
            free(c);
            return;
        }
        if (n < 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (in[i] == '\r') continue;
            if (in[i] != '\n') {
                if (c->used < sizeof c->line) c->line[c->used++] = in[i];
                continue;
            }
            char out[4200];
            int len = snprintf(out, sizeof out, "echo %.*s\r\n", (int)c->used, c->line);
            send(c->fd, out, (size_t)len, MSG_NOSIGNAL);
            c->used = 0;
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(ls, (struct sockaddr*)&a, sizeof a) || listen(ls, SOMAXCONN)) return 1;
    socklen_t len = sizeof a;
    getsockname(ls, (struct sockaddr*)&a, &len);
    FILE* f = fopen(argv[1], "w");
    fprintf(f, "%d\n", ntohs(a.sin_port));
    fclose(f);
    int ep = epoll_create1(0);
    struct epoll_event ev = {.events = EPOLLIN, .data.ptr = NULL};
    epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
    struct epoll_event events[256];
    for (;;) {
        int n = epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            if (!events[i].data.ptr) {
                int fd;
                while ((fd = accept4(ls, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
                    struct conn* c = calloc(1, sizeof *c);
                    c->fd = fd;
                    struct epoll_event e = {.events = EPOLLIN, .data.ptr = c};
                    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
                }
                continue;
            }
            serve(events[i].data.ptr);
        }
    }
}
