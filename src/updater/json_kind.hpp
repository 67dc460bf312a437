// How the updater's readers name the kind of a JSON value in their error texts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ovra::updater {

inline std::string json_kind_name(const nlohmann::ordered_json& value) {
    using Kind = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "a boolean";
        case Kind::string:
            return "a string";
        case Kind::array:
            return "an array";
        case Kind::object:
            return "an object";
        case Kind::binary:
            return "binary data";
        default:
            return "a number";
    }
}

}  // namespace ovra::updater
