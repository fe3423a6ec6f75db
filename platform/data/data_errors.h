// The data-access classes' own errors: the message texts they raise and the helpers that raise
// them as EDatabaseError.
//
// EDatabaseError itself lives in the base library (engine/library/database_error.h), which
// both this framework and the engine use, so that the engine exception derives from the one
// database error class that data-aware code catches.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/library/database_error.h"

namespace norvik {

class TComponent;

// Texts; "%s" stands for the next argument.
inline constexpr std::string_view SDataSetClosed =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view SDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view SNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view SRecordNotFound = "Record not found";
inline constexpr std::string_view SFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view SFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view SFieldRangeError = "%s is not a valid value for field '%s'";
inline constexpr std::string_view SFieldNoDataSet = "Field '%s' has no dataset";
inline constexpr std::string_view SFieldNameMissing = "Field name missing";
inline constexpr std::string_view SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view SInvalidFieldSize = "Invalid field size";
inline constexpr std::string_view SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view SIndexNotFound = "Index '%s' not found";
inline constexpr std::string_view SNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view SCircularDataLink = "Circular data links are not allowed";
inline constexpr std::string_view SParameterNotFound = "Parameter '%s' not found";
inline constexpr std::string_view SDuplicateName = "A component named %s already exists";
inline constexpr std::string_view SLookupInfoError =
    "Lookup information for field '%s' is incomplete";

// Format with each "%s" replaced by the next argument (missing arguments leave nothing).
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Raises EDatabaseError with Message; with a named component the text reads "Name: Message".
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

}  // namespace norvik
