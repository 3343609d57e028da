/*
 * Keeps each kind of failure as its own small type, two with a number and three with a text, and
 * CoACDError holds one of them at a time. input() and output() are shortcuts that wrap a message
 * as InvalidInput or InvalidOutput.
 */
#pragma once
// Why a decomposition failed; display() is the text users see.

#include <string>
#include <variant>

namespace velorin_coacd::error {

struct InvalidThreshold {
    double value;
};
struct InvalidPrepResolution {
    int value;
};
struct InvalidInput {
    std::string message;
};
struct InvalidOutput {
    std::string message;
};
struct NativeException {
    std::string message;
};

struct CoACDError {
    std::variant<InvalidThreshold, InvalidPrepResolution, InvalidInput, InvalidOutput, NativeException> kind;

    static CoACDError input(std::string message) { return {InvalidInput{std::move(message)}}; }
    static CoACDError output(std::string message) { return {InvalidOutput{std::move(message)}}; }
};

std::string display(const CoACDError& error);

}  // namespace velorin_coacd::error
