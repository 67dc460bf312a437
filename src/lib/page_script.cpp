#include "lib/page_script.hpp"

namespace ovra {

const std::string_view PAGE_SCRIPT = "";

}  // namespace ovra
