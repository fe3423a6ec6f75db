/*
 * Finds the message row of an error code by binary search in a constant table. Each row lists the
 * context values for its placeholders in the order the text uses them, so text and list must
 * change together. The pointer returned leads into that static table: it stays valid for the whole
 * run and is not the caller's to free.
 */
#include "engine/library/error_messages.h"

#include <algorithm>
#include <iterator>

namespace norvik {
namespace {

using V = TErrorValue;

// Sorted by code.
const TErrorMessage kMessages[] = {
    {0, "NORVIK_NONE", "An unknown error occurred", {}},
    {8705, "NORVIK_BOF", "Beginning of table '%s' unexpectedly encountered", {V::Table}},
    {8706, "NORVIK_EOF", "End of table '%s' unexpectedly encountered", {V::Table}},
    {9729, "NORVIK_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'",
     {V::Index, V::Table}},
    {11010, "NORVIK_OSENOENT", "Table or backup file '%s' does not exist", {V::Table}},
    {11012, "NORVIK_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {V::Table}},
    {11013, "NORVIK_OSEACCES", "Access denied to table or backup file '%s'", {V::Table}},
    {11014, "NORVIK_OSEBADF", "Invalid operating system file handle for the table '%s'",
     {V::Table}},
    {11016, "NORVIK_OSENOMEM",
     "There is insufficient operating system memory available for the current operation", {}},
    {11023, "NORVIK_OSENODEV",
     "Access denied to logical operating system device for the table '%s'", {V::Table}},
    {11025, "NORVIK_OSENOTSAM", "The table or backup file '%s' has been moved", {V::Table}},
    {11047, "NORVIK_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {V::OSErrorNumber, V::Table}},
};

}  // namespace

const TErrorMessage* FindErrorMessage(TErrorCode code) {
  // Binary search relies on rising codes; a row put in the wrong place could be missed without any
  // error.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                             [](const TErrorMessage& m, TErrorCode c) { return m.Code < c; });
  // The search stops at the first code not below the wanted one: 9000 stops at 9729, which
  // differs, so the result is nullptr. The end test must come first, as the end cannot be read.
  return (it != std::end(kMessages) && it->Code == code) ? &*it : nullptr;
}

}  // namespace norvik
