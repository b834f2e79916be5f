/* Load client of the TCP server benchmark (loopback only).
 *   load_client PORT connect THREADS COUNT   connections/s: each connection
 *                                           does one round trip and closes
 *   load_client PORT trips THREADS COUNT     round trips/s on one kept
 *                                           connection per thread
 *   load_client PORT idle COUNT SECONDS      holds COUNT idle connections
 * Prints the rate (or "held N") on standard output; exits 1 on any wrong
 * answer. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int port;
static int count;
static int failed;

static int dial(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct timeval t = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int round_trip(int fd, int n) {
    char out[64], in[128];
    int len = snprintf(out, sizeof out, "hello %d\r\n", n);
    if (send(fd, out, (size_t)len, MSG_NOSIGNAL) != len) return -1;
    size_t got = 0;
    while (got == 0 || in[got - 1] != '\n') {
        ssize_t r = recv(fd, in + got, sizeof in - got, 0);
        if (r <= 0) return -1;
        got += (size_t)r;
    }
    return (size_t)len + 5 == got && memcmp(in + 5, out, (size_t)len) == 0 ? 0 : -1;
}

static void* connects(void* arg) {
    (void)arg;
    for (int i = 0; i < count; ++i) {
        int fd = dial();
        if (fd < 0 || round_trip(fd, i) != 0) __atomic_add_fetch(&failed, 1, __ATOMIC_RELAXED);
        if (fd >= 0) close(fd);
    }
    return NULL;
}

static void* trips(void* arg) {
    (void)arg;
    int fd = dial();
    for (int i = 0; i < count; ++i)
        if (fd < 0 || round_trip(fd, i) != 0) {
            __atomic_add_fetch(&failed, 1, __ATOMIC_RELAXED);
            break;
        }
    if (fd >= 0) close(fd);
    return NULL;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    port = atoi(argv[1]);
    const char* mode = argv[2];
    if (strcmp(mode, "idle") == 0) {
        int n = atoi(argv[3]), held = 0;
        for (int i = 0; i < n; ++i)
            if (dial() >= 0) ++held;
        printf("held %d\n", held);
        fflush(stdout);
        sleep((unsigned)atoi(argv[4]));
        return held == n ? 0 : 1;
    }
    int threads = atoi(argv[3]);
    count = atoi(argv[4]);
    pthread_t t[256];
    if (threads > 256) threads = 256;
    double start = now();
    for (int i = 0; i < threads; ++i)
        pthread_create(&t[i], NULL, strcmp(mode, "connect") == 0 ? connects : trips, NULL);
    for (int i = 0; i < threads; ++i) pthread_join(t[i], NULL);
    double seconds = now() - start;
    printf("%.0f\n", (double)threads * count / seconds);
    return failed ? 1 : 0;
}
