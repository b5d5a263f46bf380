// Why the last sign-in step failed, as the login window says it to the user
// (beside the line the flow writes to standard output). The view models
// publish one; the login views turn it into text in the interface language.
//
// `serviceReason` is the account service's own "msg", when its reply had
// one: outside text, shown as plain text only, with its control characters
// made blanks and cut to kMaxReasonCharacters, so that no reply can restyle
// or swamp the window.
//
// Plain value; thread-safe.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace daderuz::account {

struct LoginFailure {
    enum class Kind {
        serviceUnreachable, // no answer from the account service
        qrCodeUnavailable,  // an answer, but no QR code to show
        phoneNumberInvalid, // the number fails the check before sending
        codeMissing,        // no SMS code typed
        codeSendFailed,     // the service refused to send the code
        loginFailed,        // the service refused the login
    };
    static constexpr qsizetype kMaxReasonCharacters = 200;

    Kind kind = Kind::serviceUnreachable;
    QString serviceReason;
    // The reply could not be read at all.
    bool replyUnreadable = false;

    // A failure whose reason is the service's text (none: no reason).
    [[nodiscard]] static LoginFailure refused(Kind kind, const std::optional<std::string>& msg);
    [[nodiscard]] static LoginFailure unreadable(Kind kind);
    // A reply that does not decode as its exchange's record: refused with
    // its "msg" when it has one, else unreadable.
    [[nodiscard]] static LoginFailure undecodable(Kind kind, std::string_view body);

    friend bool operator==(const LoginFailure&, const LoginFailure&) = default;
};

} // namespace daderuz::account
