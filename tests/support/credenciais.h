#pragma once
// The database account the suite's installations are made with: the user and the password
// built into the suite (a Config.ini "Password" replaces it), as the tests' databases and
// servers are made.

#include "backup/gbak.h"

namespace velkor::testing {

inline constexpr const char* kUsuarioDoBanco = "SYSDBA";
inline constexpr const char* kSenhaDoBanco = "Tq7rbn42";

inline const CredenciaisGbak kCredenciaisDoBanco{kUsuarioDoBanco, kSenhaDoBanco};

}  // namespace velkor::testing
