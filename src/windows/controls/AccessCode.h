#pragma once

// The manufacturer's access code that the login compares with. It comes from
// the user's settings (key "login/accessCode" of the organisation "KRN",
// application "KRN_PP"), so it is not fixed in the program; without a setting
// it is 47213.
namespace accesscode {

double manufacturerAccessCode();

} // namespace accesscode
