// Error values for fallible calls.
//
// Every call that can fail at a module boundary returns Result<T>, an
// std::expected whose error carries a domain (the component, e.g.
// "ProjectManager"), a code within that domain and a human-readable message.
// Plain values, safe to pass between threads.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace daderuz::base {

struct Error {
    std::string domain;
    int code = 0;
    std::string message;

    // "domain code: message", for logs and dialogs.
    [[nodiscard]] std::string describe() const
    {
        return domain + " " + std::to_string(code) + ": " + message;
    }

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

using VoidResult = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string domain, int code, std::string message)
{
    return std::unexpected<Error>(Error{std::move(domain), code, std::move(message)});
}

} // namespace daderuz::base
