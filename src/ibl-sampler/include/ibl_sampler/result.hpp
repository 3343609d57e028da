/*
 * Pairs a numeric outcome with its printable text: each enumerator's value is its index in the
 * name table, so the enum, kLastResult and the table have to grow together and in the same order.
 */
#pragma once
// The result codes of a prefiltering run, with the names messages use.

#include <cstdint>
#include <string_view>

namespace IBLLib {

enum class Result : uint32_t {
    Success = 0,
    VulkanInitializationFailed = 1,
    VulkanError = 2,
    InputPanoramaFileNotFound = 3,
    ShaderFileNotFound = 4,
    ShaderCompilationFailed = 5,
    FileNotFound = 6,
    InvalidArgument = 7,
    KtxError = 8,
    StbError = 9,
};

inline constexpr uint32_t kLastResult = 9;

// Takes a raw integer so that any value is accepted: 7 gives InvalidArgument, while 10 is past
// kLastResult and gives Unknown.
constexpr std::string_view result_name(uint32_t code) {
    constexpr std::string_view kNames[] = {"Success",          "VulkanInitializationFailed",
                                           "VulkanError",      "InputPanoramaFileNotFound",
                                           "ShaderFileNotFound", "ShaderCompilationFailed",
                                           "FileNotFound",     "InvalidArgument",
                                           "KtxError",         "StbError"};
    return code <= kLastResult ? kNames[code] : std::string_view("Unknown");
}

}  // namespace IBLLib
