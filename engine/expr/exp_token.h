// Expression nodes: TExpToken, the node of every expression tree of the engine (filters, SQL
// conditions, select-list and ORDER BY items, computed result columns), and the two
// enumerations that classify nodes.
//
// The parser builds trees of these nodes, the verifier types them, filter preparation and the
// optimiser copy and annotate them, and the evaluator computes a value into every node's own
// value buffer. The numbers of TExpTokenType and TExpOperator travel in the packed expression
// form (exp_pack.h), so they never change.
//
// Ownership: a node owns its left and right operands and every non-null argument. The
// destructor frees only the node's own value buffer; a whole tree is freed with
// FreeExpressionTokens (exp_tree.h) or held by a TExpTree, which does that. FUpperExpToken,
// FParamExpToken, FDataSource, FSourceObject and FFunctionDefinition are plain references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/blob_param.h"  // PARAM_BLOB_SLOT_SIZE
#include "engine/library/query_plan_texts.h"  // TOptimizeLevel

namespace norvik {

class TExpContext;
struct TFunctionDefinition;  // custom_functions.h

// Kind of node (FTokenType).
enum TExpTokenType : uint8_t {
  etNULL = 0,       // no meaning; never built by the parser
  etUNARY = 1,      // one operand in FLeftExpToken: NOT, unary minus and plus
  etBINARY = 2,     // operands in FLeftExpToken and FRightExpToken
  etCOMPARE = 3,    // like etBINARY; made only by filter preparation
  etEXTBINARY = 4,  // predicate over an argument list: LIKE, BETWEEN, IN
  etFIELD = 5,      // a field, "*", or the result column of a sub-select
  etCONST = 6,      // a constant, NULL, or a "?" parameter place
  etTUPLE = 7,      // no meaning; never built by the parser
  etFUNC = 8,       // a function with its arguments in FArgumentExpTokens
};

inline constexpr int MAX_EXP_TOKEN_TYPE = etFUNC;

// Operator or function of a node (FTokenOperator).
enum TExpOperator : uint8_t {
  eoNOTDEFINED = 0,
  eoISBLANK = 1,
  eoNOTBLANK = 2,
  eoEQ = 3,
  eoNE = 4,
  eoGT = 5,
  eoLT = 6,
  eoGE = 7,
  eoLE = 8,
  eoNOT = 9,
  eoAND = 10,
  eoOR = 11,
  eoTUPLE = 12,
  eoFIELD = 13,
  eoCONST = 14,
  eoMINUS = 15,  // unary
  eoPLUS = 16,   // unary
  eoADD = 17,
  eoSUB = 18,
  eoMUL = 19,
  eoDIV = 20,
  eoSUM = 21,
  eoRUNSUM = 22,
  eoCOUNT = 23,
  eoMIN = 24,
  eoMAX = 25,
  eoAVG = 26,
  eoSTDDEV = 27,
  eoLIKE = 28,
  eoIN = 29,
  eoSUBIN = 30,  // IN a sub-select
  eoUPPER = 31,
  eoLOWER = 32,
  eoBETWEEN = 33,
  eoNOTBETWEEN = 34,
  eoNOTLIKE = 35,
  eoNOTIN = 36,
  eoNOTSUBIN = 37,
  eoSUBSTRING = 38,
  eoREPLACE = 39,
  eoPOS = 40,
  eoOCCURS = 41,
  eoTRIMLEADING = 42,
  eoTRIMTRAILING = 43,
  eoTRIMBOTH = 44,
  eoLENGTH = 45,
  eoLEFT = 46,
  eoRIGHT = 47,
  eoREPEAT = 48,
  eoCONCAT = 49,
  eoCAST = 50,
  eoEXTRACTYEAR = 51,
  eoEXTRACTMONTH = 52,
  eoEXTRACTWEEK = 53,
  eoEXTRACTDAY = 54,
  eoEXTRACTDAYOFWEEK = 55,
  eoEXTRACTDAYOFYEAR = 56,
  eoEXTRACTHOUR = 57,
  eoEXTRACTMINUTE = 58,
  eoEXTRACTSECOND = 59,
  eoEXTRACTMSECOND = 60,
  eoMSECSYEARS = 61,
  eoMSECSDAYS = 62,
  eoMSECSHOURS = 63,
  eoMSECSMINS = 64,
  eoMSECSSECS = 65,
  eoMSECSMSECS = 66,
  eoIF = 67,
  eoCOALESCE = 68,
  eoIFNULL = 69,
  eoABS = 70,
  eoROUND = 71,
  eoMOD = 72,
  eoACOS = 73,
  eoASIN = 74,
  eoATAN = 75,
  eoATAN2 = 76,
  eoCEILING = 77,
  eoCOS = 78,
  eoCOT = 79,
  eoDEGREES = 80,
  eoEXP = 81,
  eoFLOOR = 82,
  eoLOG = 83,
  eoLOG10 = 84,
  eoPI = 85,
  eoPOWER = 86,
  eoRADIANS = 87,
  eoRAND = 88,
  eoSIGN = 89,
  eoSIN = 90,
  eoSQRT = 91,
  eoTAN = 92,
  eoTRUNCATE = 93,
  eoTEXTSEARCH = 94,
  eoTEXTOCCURS = 95,
  eoLASTAUTOINC = 96,
  eoIDENTCURRENT = 97,
  eoCUSTOMFUNC = 98,
  eoCURDATE = 99,
  eoCURTIME = 100,
  eoCURTIMESTAMP = 101,
  eoCURGUID = 102,
  eoSUBEXISTS = 103,
  eoNOTSUBEXISTS = 104,
  eoNULLIF = 105,
  eoCASE = 106,
  eoCASEOPTION = 107,
  eoCASERESULT = 108,
  eoLIST = 109,
};

inline constexpr int MAX_EXP_OPERATOR = eoLIST;

// Value buffer sizes: every buffer holds at least MIN_VALUE_BUFFER_SIZE bytes, so that any
// fixed-size value and any short string fits without resizing.
inline constexpr int32_t MIN_VALUE_BUFFER_SIZE = 1024;
inline constexpr int32_t NEW_TOKEN_VALUE_SIZE = 513;

// A string longer than this many characters is handed to custom functions like a memo BLOB.
inline constexpr int32_t MAX_PARAM_STRING_LENGTH = 512;

class TExpToken {
 public:
  TExpToken();
  ~TExpToken() = default;
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Value buffer rule: 0 frees the buffer; 1 to MIN_VALUE_BUFFER_SIZE makes it exactly
  // MIN_VALUE_BUFFER_SIZE bytes (a larger buffer shrinks back); a larger size grows the buffer
  // when it is smaller and leaves it otherwise. New bytes are zero.
  void ResizeValueBuffer(int32_t Value);
  int32_t GetValueBufferSize() const { return static_cast<int32_t>(FValue.size()); }
  uint8_t* GetValue() { return FValue.data(); }
  const uint8_t* GetValue() const { return FValue.data(); }

  int32_t GetDataSize() const { return FDataSize; }
  // Applies the value buffer rule to Value when it differs from the current size, then
  // stores it.
  void SetDataSize(int32_t Value);

  // Copies every attribute of another node except line, column, FParamExpToken and
  // FFunctionDefinition. The operands and arguments are shared, not duplicated.
  void Copy(const TExpToken& ExpTokenToCopy);
  // Copies the value buffer, null and invalid flags, type, subtype, size and decimals.
  void CopyValue(const TExpToken& ExpTokenToCopy);
  // Same kind, operator, names, options and type; for constants also the same value.
  bool Compare(const TExpToken& ExpTokenToCompare) const;

  int32_t GetArgumentCount() const { return static_cast<int32_t>(FArgumentExpTokens.size()); }
  // Argument Index, or nullptr when Index is not below the argument count.
  TExpToken* GetArgumentExpToken(int32_t Index) const;
  // Stores Value as argument Index, growing the list with null entries when it is shorter.
  // A node previously in that slot is not freed.
  void SetArgumentExpToken(int32_t Index, TExpToken* Value);
  void AddArgumentExpToken(TExpToken* Value) { FArgumentExpTokens.push_back(Value); }

  // The node's value as a custom function sees it. A long string (more than
  // MAX_PARAM_STRING_LENGTH characters) is presented like a memo BLOB.
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // Writes GetParamDataSize() bytes into Buffer: for a long string or a BLOB a signed 32-bit
  // length and the address of this node's value buffer, otherwise the value itself.
  void GetParamData(uint8_t* Buffer) const;

  std::string FTokenLiteral;
  TExpTokenType FTokenType = etNULL;
  TExpOperator FTokenOperator = eoNOTDEFINED;
  TOptimizeLevel FOptimizeLevel = olNone;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  int32_t FLevel = 0;
  std::string FFieldName;
  uint16_t FFieldNumber = 0;
  std::string FSourceAlias;
  TExpContext* FDataSource = nullptr;
  TExpContext* FSourceObject = nullptr;
  bool FIsNull = false;
  bool FInvalidValue = false;
  int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  TExpToken* FUpperExpToken = nullptr;
  TExpToken* FLeftExpToken = nullptr;
  TExpToken* FRightExpToken = nullptr;
  TExpToken* FParamExpToken = nullptr;
  std::vector<TExpToken*> FArgumentExpTokens;
  const TFunctionDefinition* FFunctionDefinition = nullptr;

 private:
  bool IsLongParam() const;

  std::vector<uint8_t> FValue;
  int32_t FDataSize = 0;
};

}  // namespace norvik
