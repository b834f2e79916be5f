#pragma once
// The SMTP client dialogue over one owned socket: connect, commands and reply
// checks, message data, TLS and authentication. "Tarnix.Smtp" and the
// classic CDO.Message both send through it.
//
// Results follow the protocol members: 0 when the server gave the expected
// reply, the code it gave instead, or -1 when the connection failed, ended
// or timed out (the session is closed then, so every later command gives -1
// too). A reply is read whole: its lines up to one whose fourth character is
// not '-' (so a reply never leaves lines behind to be mistaken for the answer
// to the next command), at most kMaxReplyLines lines and kMaxReplyBytes
// bytes; a longer reply ends the session.
//
// Text that goes into a command line (domains, addresses, user names) must
// not hold CR, LF or NUL: such a call sends nothing and gives E_INVALIDARG,
// so that no caller can smuggle a second command into one.
//
// Message data is sent as the server must receive it: every line end (CR LF,
// a lone CR or a lone LF) goes out as CR LF, and a line that begins with "."
// gets a second "." — also when the line begins in a later WriteData call.
// EndData ends the data with ".\r\n" after a complete line, otherwise with
// "\r\n.\r\n", so the server always sees exactly CR LF "." CR LF.
//
// The password given to Authenticate is sent base64-encoded and kept
// nowhere; the session's reply record holds only what the server said.

#include <string>
#include <string_view>
#include <vector>

#include "net/socket_object.h"

namespace tarnix {

class SmtpSession {
public:
    static constexpr int kMaxReplyLines = 512;
    static constexpr size_t kMaxReplyBytes = 65536;
    // Waits of a new session (milliseconds) until the caller sets its own.
    static constexpr LONG kDefaultTimeoutMs = 60000;

    SmtpSession();
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    SocketObject& socket() { return *socket_; }
    bool IsOpen() const;
    // Read and write waits in milliseconds (0 waits without limit).
    void SetTimeout(LONG ms);
    LONG timeout() const { return timeoutMs_; }

    // --- the protocol members ---------------------------------------------------
    LONG Connect(const std::string& host, LONG port);
    // Connects, runs the TLS client handshake, then reads the greeting over it.
    LONG ConnectTls(const std::string& host, LONG port);
    HRESULT Hello(std::string_view domain, LONG* result);
    // EHLO; on 250 the extension lines are kept (HasExtension, AuthMethods).
    HRESULT Ehlo(std::string_view domain, LONG* result);
    HRESULT MailFrom(std::string_view address, LONG* result);
    HRESULT RcptTo(std::string_view address, LONG* result);
    LONG SendData(std::string_view text);
    LONG BeginData();
    void WriteData(std::string_view text);
    LONG EndData();
    LONG Reset();
    // mailFrom, rcptTo, sendData, then Reset after a successful sendData;
    // stops at the first non-zero result.
    HRESULT SendMail(std::string_view from, std::string_view to, std::string_view text,
                     LONG* result);
    // STARTTLS; after 220 the client handshake, then EHLO again with the
    // last domain given (the extensions offered may change under TLS).
    LONG StartTls();
    // AUTH with `method` "PLAIN", "LOGIN" or empty (PLAIN when the server
    // offers it, otherwise LOGIN). Sends EHLO first when no extensions are
    // known yet. E_INVALIDARG for another method or CR/LF in the names.
    HRESULT Authenticate(std::string_view user, std::string_view password, std::string_view method,
                         LONG* result);
    // QUIT when connected, then closes the connection.
    void Close();

    // --- what the server said ------------------------------------------------------
    // The lines of the last reply, joined by CR LF.
    const std::string& lastReply() const { return lastReply_; }
    bool HasExtension(std::string_view keyword) const;
    bool IsSecure() const;
    // Peer verification of the TLS handshakes (on unless turned off here or
    // by the process setting, tls_context.h).
    void SetVerifyPeer(bool on);
    bool verifyPeer() const { return verifyPeer_; }

    // The domain EHLO and HELO name when a caller gives none: this host's name.
    static std::string LocalDomain();

private:
    // Sends `line` (which ends with CR LF) when the session is open.
    void Send(std::string_view bytes);
    // Reads one whole reply and compares its code with `expected`.
    LONG CheckReply(int expected);
    LONG Command(std::string_view line, int expected);
    // The TLS handshake on the open connection; 0 or -1.
    LONG Handshake();
    void Drop();

    ComPtr<SocketObject> socket_;
    std::string host_;  // the server name TLS verifies
    std::string domain_;
    std::string lastReply_;
    std::vector<std::string> extensions_;  // keyword lines of the last EHLO, upper case
    std::string dataScratch_;
    LONG timeoutMs_ = kDefaultTimeoutMs;
    bool atLineStart_ = true;
    bool afterCr_ = false;
    bool verifyPeer_ = true;
};

// True when `text` holds CR, LF or NUL (text that may not enter a command or
// a header line).
bool HasLineBreak(std::string_view text);

}  // namespace tarnix
