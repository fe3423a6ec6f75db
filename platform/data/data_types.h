// The enumerations and small types of the data-access classes: field types and kinds, field
// attributes, dataset states, the record-fetch protocol (get modes and results, bookmark
// flags), data events, locate, filter and index options, BLOB stream modes, and the answers
// of error and update handlers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/data/enum_set.h"

namespace norvik {

// The field types. Values are fixed (0 to 51); the engine maps them to its native types.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
  ftConnection,
  ftParams,
  ftStream,
  ftTimeStampOffset,
  ftObject,
  ftSingle,
};
inline constexpr int FIELD_TYPE_COUNT = 52;

// The type's name ("String", "Integer", ...), for messages.
std::string_view FieldTypeName(TFieldType type);
// ftBlob to ftTypedBinary, ftOraBlob, ftOraClob and ftWideMemo hold their value in a BLOB.
bool IsBlobType(TFieldType type);
// The bytes a value of a fixed-size type takes in a record buffer; 0 for a type whose size
// comes from its definition (texts, bytes) or that holds its value in a BLOB.
constexpr int FixedDataSize(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftBCD:
      return 34;
    default:
      return 0;
  }
}

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TEnumSet<TFieldAttribute>;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// What a dataset asks its descendant to fetch, and the answer.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a record, before the first, after the last, or a new one.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// A bookmark: the descendant's bytes that find a record again; empty for none.
using TBookmark = std::vector<uint8_t>;

// What a dataset tells its data links.
enum TDataEvent : uint8_t {
  deFieldChange,      // a field of the active record changed (the field is given)
  deRecordChange,     // the active record changed as a whole
  deDataSetChange,    // the records shown changed
  deDataSetScroll,    // the buffer window moved (the distance is given)
  deLayoutChange,     // fields were added, removed or reordered
  deUpdateRecord,     // controls: write your edits into the record now
  deUpdateState,      // the dataset's state changed
  deCheckBrowseMode,  // controls: finish your edits, the dataset leaves an edit state
  dePropertyChange,   // a property that descendants derive things from changed
};

enum TResyncModeFlag : uint8_t { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeFlag>;

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;

enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;

enum TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};
using TIndexOptions = TEnumSet<TIndexOption>;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// The answer of an edit, post or delete error handler: raise, end silently, or try again.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// The answer of a cached-update error handler or of a provider's record update.
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// What a provider asks a dataset to do with one changed record.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };

}  // namespace norvik
