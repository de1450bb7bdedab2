#pragma once
// A value given to `config set` checked against its setting and put in the form it is
// stored in: switches as 1 or 0, numbers in plain digits, a schedule as the text its rows
// come from, the mail account's security as ssl/starttls/none, the WhatsApp API as its
// code, a phone number as its digits.

#include <optional>
#include <string>

#include "config/catalog.h"

namespace velkor {

// The stored form, or nullopt with `why` saying what is accepted. An empty value clears
// the setting (its reader's default applies), except for the scheduled backups' options,
// which take their own "off".
std::optional<std::string> ValidatedValue(const Setting& setting, const std::string& given,
                                          std::string& why);

}  // namespace velkor
