// Changing the logged-in administrator's password: the old password must be right, the new
// one given twice, at least MIN_PASSWORD_LENGTH characters and not the old one. The new
// password is stored as a salted hash (user_passwords.h) by a parameterised update of the
// user's own row that names the value it replaces, and counts as changed only when exactly
// that one row changed.
#pragma once

#include <QString>

namespace norvik {

class TDM;

inline constexpr int MIN_PASSWORD_LENGTH = 6;

enum class TPasswordChange {
  Changed,
  NotLoggedIn,  // no administrator is logged in
  WrongOldPassword,
  Mismatch,  // the two new passwords differ
  TooShort,  // empty or shorter than MIN_PASSWORD_LENGTH
  SameAsOld,
  NotStored,  // no hash could be made, or the row was not changed
};

TPasswordChange ChangePassword(TDM& dm, const QString& oldPassword, const QString& newPassword,
                               const QString& repeated);

// What the password dialog says of an outcome.
QString PasswordChangeMessage(TPasswordChange outcome);

}  // namespace norvik
