// The application's five tables: their names, fields and indexes, and their creation in a new
// database. Every table is encrypted with the table password.
//
//   table    field      type              use
//   -------  ---------  ----------------  ----------------------------------------------------
//   Subject  SubID      autoincrement     key of a subject (primary index)
//            Title      text 250          title; index ByTitle
//            Parent     integer           SubID of the parent, 0 at the root
//            ItemOrder  integer           place among the siblings, 1 for the first
//                                         index ByParent: Parent;ItemOrder;SubID (tree order)
//   Main     QID        autoincrement     key of a question (primary index)
//            P          integer           SubID of the question's subject; index ByP, so that
//                                         the filter "P = n" is answered from the index
//            Q, A       memo              question and answer
//            Q2         text 500          the first 500 characters of the question; index ByQ2
//            Lang       text 10           "Fa"
//            Mazhab     text 20
//   Users    UserID     autoincrement     key of a user (primary index)
//            UserName   text 100          unique whatever the case (index ByUserName)
//            Password   text 200          the salted hash of password_hash.h
//   tbPic    Main, NullPage, About, Login BLOB   JPEG pictures of the windows
//            Logo1, Logo2                 BLOB   PNG logo and its hover picture
//            TreeColor, MainColor, LoginColor  text 20  colours as colour text
//   tbRec    RecID      autoincrement     staging order (primary index)
//            Q2, Q, A                     as in Main
#pragma once

#include <string>

namespace norvik {

class TNORVIKDatabase;

inline constexpr const char* SUBJECT_TABLE = "Subject";
inline constexpr const char* MAIN_TABLE = "Main";
inline constexpr const char* USERS_TABLE = "Users";
inline constexpr const char* PICTURE_TABLE = "tbPic";
inline constexpr const char* STAGING_TABLE = "tbRec";

// The Mazhab every window stores with a question it writes.
inline constexpr const char* QUESTION_MAZHAB = "تشیع";

// The key fields of the subject tree's order.
inline constexpr const char* SUBJECT_TREE_ORDER = "Parent;ItemOrder;SubID";

// Creates the five tables, empty, in the open database; raises the engine's error when one
// exists already or cannot be made.
void CreateQATables(TNORVIKDatabase& database, const std::string& tablePassword);

}  // namespace norvik
