// Placeholder: the access table and the access test are filled in with the permissions work.
#pragma once

namespace ovra::shell::acl {
struct AccessTable {};
}  // namespace ovra::shell::acl
