// Lines about requests. Everything in them that a peer chose is escaped, so that no request can
// forge a line, and what a URL holds before an "@" is left out.
#include "network/http/access_log.hpp"

#include "common/failure.hpp"
#include "common/utf.hpp"
#include "network/http/server.hpp"
#include "system/clock.hpp"
#include "system/os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <unistd.h>

namespace zev {

namespace {

void append_hex(std::string &out, const char *form, unsigned char byte) {
    char digits[8];
    snprintf(digits, sizeof digits, form, byte);
    out += digits;
}

// Within quotes of the common log format; blanks end a field that has none.
void append_escaped(std::string &out, std::string_view text, bool quoted) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte > 32 && byte < 127 && c != '"' && c != '\\';
        if (plain || (quoted && c == ' '))
            out += c;
        else
            append_hex(out, "\\x%02x", byte);
    }
}

void append_json(std::string &out, std::string_view name, std::string_view text) {
    out.append(out.back() == '{' ? "\"" : ",\"").append(name).append("\":\"");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            append_hex(out, "\\u%04x", byte);
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
}

// "GET http://ann:secret@host/ HTTP/1.1" without the account.
std::string without_account(std::string_view line) {
    std::string text(line);
    const size_t from = text.find("://");
    if (from == text.npos) return text;
    const size_t end = std::min(text.find_first_of("/? ", from + 3), text.size());
    const size_t at = text.rfind('@', end);
    if (at != text.npos && at > from) text.erase(from + 3, at + 1 - (from + 3));
    return text;
}

std::string stamp(const char *form) {
    return os::format_time(form, os::calls.now() / kSecond, false);
}

} // namespace

// ---- Files

LineFile::~LineFile() {
    if (fd_ >= 0) os::close_fd(fd_);
}

bool LineFile::is_in_place() const {
    struct stat named;
    return fd_ >= 0 && os::lstat(path_.c_str(), &named) && open_.st_ino == named.st_ino &&
           open_.st_dev == named.st_dev;
}

// The one that is open stays so until there is another.
bool LineFile::open_anew() {
    struct stat fresh;
    const int fd = os::open_trusted(path_.c_str());
    if (fd < 0) return false;
    if (!os::fd_stat(fd, &fresh)) return os::close_fd(fd), false;
    if (fd_ >= 0) os::close_fd(fd_);
    fd_ = fd;
    open_ = fresh;
    return true;
}

// One without a name any more goes with its last descriptor.
bool LineFile::append(std::string_view line) {
    struct stat now;
    if (is_in_place() || open_anew()) return os::write_all(fd_, line.data(), line.size());
    const int code = errno;
    const bool stands = fd_ >= 0 && os::fd_stat(fd_, &now) && now.st_nlink;
    if (stands && os::write_all(fd_, line.data(), line.size())) return true;
    return errno = code, false;
}

void LineFile::write(std::string line) {
    if (!is_on()) return;
    const bool failed = !append(line);
    const int code = errno;
    if (failed && must_last_) os::write_all(STDERR_FILENO, line.data(), line.size());
    if (failed && !std::exchange(failing_, failed)) {
        fail_os(code, path_);
        fail_raised();
    }
    failing_ = failed;
}

// ---- Lines

void log_answer(LineFile &file, const AnswerLine &answer) {
    if (!file.is_on()) return;
    std::string line;
    append_escaped(line, answer.peer.empty() ? "-" : answer.peer, false);
    line += " - ";
    const std::string login = answer.login ? to_utf8(answer.login) : "";
    append_escaped(line, login.empty() ? "-" : login, false);
    line += stamp(" [%d/%b/%Y:%H:%M:%S +0000] \"");
    append_escaped(line, without_account(answer.request), true);
    const int64_t spent = os::calls.steady() - answer.began;
    char rest[80];
    snprintf(rest, sizeof rest, "\" %d %llu %.3f\n", answer.status,
             static_cast<unsigned long long>(answer.bytes), static_cast<double>(spent) / 1e6);
    file.write(line + rest);
}

void audit(HttpServer *server, const AuditAct &act) {
    if (!server || !server->logs.audit.is_on()) return;
    const HttpEcho *echo = server->at_work;
    const zwchar *login = echo ? zHttpRequestUser(echo->request) : nullptr;
    std::string line = "{";
    append_json(line, "time", stamp("%Y-%m-%dT%H:%M:%SZ"));
    append_json(line, "host", echo ? std::string_view(echo->peer) : "");
    append_json(line, "login", login ? to_utf8(login) : "");
    append_json(line, "target", to_utf8(act.target));
    append_json(line, "act", to_utf8(act.act));
    append_json(line, "name", to_utf8(act.name));
    append_json(line, "owner", to_utf8(act.owner));
    append_json(line, "project", to_utf8(act.project));
    if (echo) append_json(line, "request", to_utf8(to_wide(without_account(echo->line))));
    line += ",\"status\":" + std::to_string(act.status) + "}\n";
    server->logs.audit.write(std::move(line));
}

} // namespace zev
