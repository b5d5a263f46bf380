/*
 * Builds LoginFailure values and turns the service's optional "msg" into a short single-line
 * reason.
 */
#include "account/LoginFailure.h"

#include "account/AccountProtocol.h"

namespace daderuz::account {

LoginFailure LoginFailure::refused(Kind kind, const std::optional<std::string>& msg)
{
    LoginFailure f{kind, {}, false};
    if (!msg)
        return f;
    // The first simplified() trims and merges whitespace, control and format characters then
    // become blanks, and the second merges those blanks, e.g. "bad\a\a  code" becomes "bad code".
    QString reason = QString::fromStdString(*msg).simplified();
    for (QChar& c : reason)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    reason = reason.simplified();
    if (reason.size() > kMaxReasonCharacters) {
        // For a 250-character reason, 199 characters plus the ellipsis make 200; a high surrogate
        // at index 198 moves the cut to 198.
        qsizetype cut = kMaxReasonCharacters - 1;
        if (reason[cut - 1].isHighSurrogate())
            --cut; // never half a character
        reason = reason.left(cut) + QChar(0x2026);
    }
    f.serviceReason = reason;
    return f;
}

LoginFailure LoginFailure::unreadable(Kind kind) { return LoginFailure{kind, {}, true}; }

LoginFailure LoginFailure::undecodable(Kind kind, std::string_view body)
{
    const auto msg = replyMessage(body);
    return msg ? refused(kind, msg) : unreadable(kind);
}

} // namespace daderuz::account
