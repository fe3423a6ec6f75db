/*
 * Changes a password in three stages on one shared query: read the stored value, check the input,
 * then write the new hash. The checks run in a fixed order and the first that fails decides the
 * outcome, with nothing written. PasswordChangeMessage turns that outcome into the text for the
 * user.
 */
#include "app/password_change.h"

#include <string>

#include "app/data_module.h"
#include "app/user_passwords.h"
#include "engine/components/query_component.h"

namespace norvik {

TPasswordChange ChangePassword(TDM& dm, const QString& oldPassword, const QString& newPassword,
                               const QString& repeated) {
  if (!dm.AdminUser) return TPasswordChange::NotLoggedIn;
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  query.SetSQLText("SELECT Password FROM Users\r\nWHERE UserID = :UserID");
  query.ParamByName("UserID")->SetAsInteger(dm.UserID);
  query.Open();
  const bool found = !query.IsEmpty();
  const std::string stored = found ? query.FieldByName("Password")->AsString() : std::string();
  // The stored value has been copied, so the query can be closed here; the early returns leave it
  // closed, and the update below reuses it.
  query.Close();
  if (!found) return TPasswordChange::NotLoggedIn;
  if (CheckStoredPassword(oldPassword, stored) == TPasswordMatch::NoMatch) {
    return TPasswordChange::WrongOldPassword;
  }
  // Compared before the length is checked, so two empty entries agree and come out as TooShort,
  // while "12345" typed twice fails by one character.
  if (newPassword != repeated) return TPasswordChange::Mismatch;
  if (newPassword.size() < MIN_PASSWORD_LENGTH) return TPasswordChange::TooShort;
  if (newPassword == oldPassword) return TPasswordChange::SameAsOld;
  const std::string hash = HashUserPassword(newPassword, dm.PasswordIterations);
  if (hash.empty()) return TPasswordChange::NotStored;
  // If the stored value has changed since it was read, the WHERE matches no row, the count is 0
  // and the outcome is NotStored; the newer password is not overwritten.
  query.SetSQLText(
      "UPDATE Users\r\nSET Password = :Password\r\n"
      "WHERE (UserID = :UserID) AND (Password = :OldPassword)");
  query.ParamByName("Password")->SetAsString(hash);
  query.ParamByName("UserID")->SetAsInteger(dm.UserID);
  query.ParamByName("OldPassword")->SetAsString(stored);
  query.ExecSQL();
  const int32_t rows = query.RowsAffected();
  query.Close();
  return rows == 1 ? TPasswordChange::Changed : TPasswordChange::NotStored;
}

QString PasswordChangeMessage(TPasswordChange outcome) {
  switch (outcome) {
    case TPasswordChange::Changed:
      return QStringLiteral("کلمه عبور تغيير يافت");
    case TPasswordChange::NotLoggedIn:
      return QStringLiteral("برای تغيير کلمه عبور باید با نام کاربری مدیر وارد شوید");
    case TPasswordChange::WrongOldPassword:
      return QStringLiteral("کلمه عبور قبلي صحيح نمي باشد");
    case TPasswordChange::Mismatch:
      return QStringLiteral("تكرار كلمه عبور صحيح نمي باشد");
    case TPasswordChange::TooShort:
      return QStringLiteral("کلمه عبور جديد باید دست کم %1 نویسه باشد").arg(MIN_PASSWORD_LENGTH);
    case TPasswordChange::SameAsOld:
      return QStringLiteral("کلمه عبور جديد با کلمه عبور قبلي یکسان است");
    case TPasswordChange::NotStored:
      return QStringLiteral("کلمه عبور تغيير نيافت");
  }
  // Reached only for a value outside the enumerators. Without a default case the compiler can warn
  // when a new outcome has no text.
  return {};
}

}  // namespace norvik
