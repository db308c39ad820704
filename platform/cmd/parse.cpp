// Reading a line: words, pipeline members, redirections, built-in names.
#include "parse.h"

#include <fcntl.h>

#include "os2.h"
#include "paths.h"

namespace cmd {

// A line's words as written, quotes kept (%0..%9 carry them so), by the one
// splitting rule the program start uses too.
std::vector<std::string> Words(const std::string& text) { return os2::SplitArguments(text, os2::Quotes::kept); }

// A word as a program receives it: its grouping quotes taken out.
std::string Unquoted(const std::string& word) {
    const std::vector<std::string> w = os2::SplitArguments(word);
    return w.empty() ? std::string() : w[0];
}

// The device a redirection names: "NUL" (the null device) or "CON" (the
// console), alone or after "\DEV\", with or without a colon, in any case;
// "" for a file.
std::string DeviceName(std::string target) {
    if (StartsWithI(target, "\\DEV\\")) target.erase(0, 5);
    if (!target.empty() && target.back() == ':') target.pop_back();
    for (const char* device : {"NUL", "CON"})
        if (EqualsI(target, device)) return device;
    return "";
}

// Splits a line at unquoted '|' and takes out its unquoted redirections. A
// double quote left open runs to the end of the line; '^' outside quotes
// makes the next character an ordinary one.
std::vector<Command> ParseLine(const std::string& line, const Place& at) {
    std::vector<Command> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        Command& cur = out.back();
        if (c == '^' && !quoted) {
            if (i + 1 < line.size()) cur.text += line[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '|' && c != '>' && c != '<')) {
            cur.text += c;
            continue;
        }
        if (c == '|') {
            out.emplace_back();
            continue;
        }
        Redirect r{c == '<' ? 0 : 1, 0, -1, {}};
        // "2>" and "1>": the digit just before, standing alone.
        if (c == '>' && !cur.text.empty() && (cur.text.back() == '1' || cur.text.back() == '2') &&
            (cur.text.size() == 1 || cur.text[cur.text.size() - 2] == ' ' ||
             cur.text[cur.text.size() - 2] == '\t')) {
            r.fd = cur.text.back() - '0';
            cur.text.pop_back();
        }
        if (c == '<') {
            r.flags = O_RDONLY;
        } else if (i + 1 < line.size() && line[i + 1] == '>') {
            r.flags = O_WRONLY | O_CREAT | O_APPEND;
            ++i;
        } else {
            r.flags = O_WRONLY | O_CREAT | O_TRUNC;
        }
        if (c == '>' && i + 2 < line.size() && line[i + 1] == '&' && line[i + 2] >= '0' && line[i + 2] <= '2') {
            r.dupOf = line[i + 2] - '0';
            i += 2;
            cur.redirects.push_back(r);
            continue;
        }
        // The target: the next word, quotes grouping.
        std::size_t j = i + 1;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
        std::string target;
        bool q = false;
        for (; j < line.size(); ++j) {
            const char d = line[j];
            if (d == '"') {
                q = !q;
                continue;
            }
            if (!q && (d == ' ' || d == '\t' || d == '|' || d == '>' || d == '<')) break;
            target += d;
        }
        if (target.empty()) Fail(at, std::string("no file named after '") + c + "'");
        r.target = target;
        cur.redirects.push_back(r);
        i = j - 1;
    }
    for (const Command& c : out)
        if (Trim(c.text).empty() && out.size() > 1) Fail(at, "a pipe without a command on one side");
    return out;
}

// Built-ins of the OS/2 command processor that CMD does not carry out: a
// line naming one fails rather than running a host program of that name.
bool IsUnsupportedBuiltin(const std::string& word) {
    static const char* const kNames[] = {
        "IF",     "GOTO",     "FOR",   "SHIFT", "PAUSE", "SETLOCAL", "ENDLOCAL", "EXTPROC",
        "PROMPT", "PATH",     "DPATH", "DIR",   "COPY",  "DEL",      "ERASE",    "MD",
        "MKDIR",  "RD",       "RMDIR", "REN",   "RENAME", "TYPE",    "VER",      "VOL",
        "CLS",    "DATE",     "TIME",  "DETACH", "KEYS", "MOVE",     "VERIFY",   "BREAK",
        "CHCP",   "ANSI",     "CMD",   "CMD.EXE"};
    for (const char* n : kNames)
        if (EqualsI(word, n)) return true;
    return false;
}

// START's own options; any other word is the program or its arguments, so a
// host path such as /bin/sh is a program.
bool IsStartOption(const std::string& word) {
    static const char* const kOptions[] = {"/B",   "/C",   "/K",  "/N",   "/F",   "/FG",  "/BG", "/FS",
                                           "/WIN", "/PM",  "/DOS", "/MAX", "/MIN", "/I",  "/INV", "/PGM"};
    for (const char* o : kOptions)
        if (EqualsI(word, o)) return true;
    return false;
}

std::string FirstWord(const std::string& line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        const std::size_t q = line.find('"', 1);
        return line.substr(1, q == std::string::npos ? std::string::npos : q - 1);
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '>' &&
           line[i] != '<' && line[i] != '|')
        ++i;
    return line.substr(0, i);
}

bool IsBuiltinWord(const std::string& word) {
    for (const char* b : {"REM", "ECHO", "CD", "CHDIR", "SET", "EXIT", "START", "CALL"})
        if (EqualsI(word, b)) return true;
    return StartsWithI(word, "ECHO.") || IsUnsupportedBuiltin(word);
}

// Descriptors 0..2 a line redirects (or a pipe joins), as bits.
int RedirectedMask(const std::vector<Redirect>& redirects) {
    int mask = 0;
    for (const Redirect& r : redirects) mask |= 1 << r.fd;
    return mask;
}

// A program's arguments from a line's words (after w[0]): without their
// quotes, and an X:\ path on a drive as its host path.
std::vector<std::string> HostArguments(const std::vector<std::string>& w) {
    std::vector<std::string> out;
    for (std::size_t k = 1; k < w.size(); ++k) {
        std::string word = Unquoted(w[k]);
        out.push_back(IsDrivePath(word) ? os2::HostPath(word) : word);
    }
    return out;
}

}  // namespace cmd
