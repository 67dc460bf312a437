/*
 * Reads one named argument out of a page call's payload and checks its kind, turning each failure
 * into the text the page receives. argument_value finds the value under the key and rejects a
 * bytes payload or a missing key. command_argument_string and command_argument_object then check
 * the kind, and on a mismatch describe the value they received through describe_json_value. Every
 * error text passes through invalid_args_text, so each one starts with the same key-and-command
 * prefix.
 */
#include "shell/shell.hpp"

namespace ovra::shell {
namespace {

// How a JSON value that is not the expected kind is described to the page.
std::string describe_json_value(const Json& value) {
    // Integers are printed in full through to_string. Floats and strings go through dump, so a
    // string is shown with its JSON quotes and escapes. Sequences and maps give only their kind,
    // never their contents.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

// The value under `key`, or the argument error for a bytes payload or a
// missing key (arguments that are not an object have no key at all).
Result<Json, std::string> argument_value(const CommandInvocation& call,
                                         std::string_view command_name, std::string_view key) {
    const std::string command(command_name);
    const std::string k(key);
    // A bytes payload holds no keys at all, so it fails before any lookup is made.
    if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload())) {
        return fail(invalid_args_text(key, command_name,
                                      "command " + command + " expected a value for key " + k +
                                          " but the IPC call used a bytes payload"));
    }
    const Json& args = std::get<Json>(call.payload());
    // An array, string or number payload fails here in the same way as an object that lacks the
    // key.
    if (!args.is_object() || !args.contains(k)) {
        return fail(invalid_args_text(key, command_name,
                                      "command " + command + " missing required key " + k));
    }
    return args.at(k);
}

}  // namespace

// Example: key path, command open and inner text X give "invalid args `path` for command `open`:
// X".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              const std::string& inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + inner;
}

Result<std::string, std::string> command_argument_string(const CommandInvocation& call,
                                                         std::string_view command_name,
                                                         std::string_view key) {
    auto value = argument_value(call, command_name, key);
    OVRA_RETURN_IF_ERROR(value);
    // A payload whose value under the key is the number 3 yields the inner text "invalid type:
    // integer `3`, expected a string".
    if (!value->is_string()) {
        return fail(invalid_args_text(
            key, command_name,
            "invalid type: " + describe_json_value(*value) + ", expected a string"));
    }
    return value->get<std::string>();
}

Result<Json, std::string> command_argument_object(const CommandInvocation& call,
                                                  std::string_view command_name,
                                                  std::string_view key) {
    auto value = argument_value(call, command_name, key);
    OVRA_RETURN_IF_ERROR(value);
    if (!value->is_object()) {
        return fail(
            invalid_args_text(key, command_name,
                              "invalid type: " + describe_json_value(*value) + ", expected a map"));
    }
    // Moves the map out of the result instead of copying a possibly large object.
    return std::move(value).value();
}

}  // namespace ovra::shell
