// The update facility's one failure value: a displayable text, written after
// the update task's failure prefix.
#pragma once

#include <string>

namespace ovra::updater {

struct UpdateError {
    std::string message;

    const std::string& to_string() const { return message; }
};

}  // namespace ovra::updater
