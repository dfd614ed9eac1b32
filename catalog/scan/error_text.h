// The words for a system error number, as warnings and skip reasons show it.
#pragma once

#include <string>
#include <system_error>

namespace catalog {

inline std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace catalog
