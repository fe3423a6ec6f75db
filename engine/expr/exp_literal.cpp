/*
 * Turns an expression tree back into text, adding parentheses where a node binds more loosely than
 * its place in the text allows. Work runs on a stack of pieces: a text piece is appended to the
 * result, and a node piece is replaced by its own texts and child nodes. Each child carries the
 * lowest level its place accepts, which is compared with the child's own level when it is
 * expanded. The tree must stay alive and unchanged during the build, because most pieces only
 * point into it.
 */
#include "engine/expr/exp_literal.h"

#include <deque>
#include <string_view>
#include <vector>

#include "engine/expr/exp_functions.h"
#include "engine/library/query_plan_texts.h"

namespace norvik {
namespace {

// Precedence levels of the parser: the lowest level whose syntax a node's text needs.
enum : int {
  // A higher number binds tighter. Parentheses depend on comparing these values, so their order
  // matters.
  kLevelOr = 1,
  kLevelAnd = 2,
  kLevelNot = 3,
  kLevelPredicate = 4,
  kLevelAdditive = 5,
  kLevelMultiplicative = 6,
  kLevelSign = 7,
  kLevelPrimary = 8,
};

int BinaryLevel(TExpOperator op) {
  switch (op) {
    case eoOR:
      return kLevelOr;
    case eoAND:
      return kLevelAnd;
    case eoADD:
    case eoSUB:
      return kLevelAdditive;
    case eoMUL:
    case eoDIV:
    case eoMOD:
      return kLevelMultiplicative;
    default:
      return kLevelPredicate;
  }
}

bool IsSign(const TExpToken& node) {
  return node.FTokenType == etUNARY &&
         (node.FTokenOperator == eoMINUS || node.FTokenOperator == eoPLUS);
}

int NodeLevel(const TExpToken& node) {
  switch (node.FTokenType) {
    case etUNARY:
      return IsSign(node) ? kLevelSign : kLevelNot;
    case etBINARY:
    case etCOMPARE:
      return BinaryLevel(node.FTokenOperator);
    case etEXTBINARY:
      return kLevelPredicate;
    // Fields, constants and function calls need no parentheses. MOD(X, 2) is a function node and
    // so ranks as a primary, although BinaryLevel gives eoMOD a lower level.
    default:
      return kLevelPrimary;
  }
}

// The level at which the parser reads argument Index of a function node: a full expression,
// an additive expression or a primary.
int ArgumentLevel(TExpOperator op, size_t index) {
  switch (op) {
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
    case eoCUSTOMFUNC:
      return kLevelOr;
    case eoCAST:
      return index == 0 ? kLevelOr : kLevelPrimary;
    case eoROUND:
    case eoTRUNCATE:
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      // A sum as second argument is at level 5, below the primary's 8, and so gets parentheses:
      // ROUND(X,(A + B)).
      return index == 1 ? kLevelPrimary : kLevelAdditive;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      return index == 0 ? kLevelPrimary : kLevelAdditive;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return kLevelPrimary;
    default:
      return kLevelAdditive;
  }
}

// One piece of the text still to be written: a text, or a node to be expanded that needs
// parentheses when its level is below MinLevel. Texts point into the tree's literals, into
// constants, or into FOwnedTexts.
struct TPiece {
  // Null marks a text piece, for which MinLevel has no meaning.
  const TExpToken* Node = nullptr;
  int MinLevel = 0;
  std::string_view Text;
};

// The explicit stack replaces recursion, so a deep tree uses heap memory rather than call stack.
// An object serves for one Build, which moves the finished text out.
class TLiteralBuilder {
 public:
  std::string Build(const TExpToken* root) {
    FStack.push_back({root, kLevelOr, {}});
    FText.reserve(256);
    while (!FStack.empty()) {
      // Copied, because pop_back destroys the element before it is used.
      const TPiece piece = FStack.back();
      FStack.pop_back();
      if (piece.Node)
        Expand(*piece.Node, piece.MinLevel);
      else
        FText += piece.Text;
    }
    return std::move(FText);
  }

 private:
  void Text(std::string_view text) { FParts.push_back({nullptr, 0, text}); }
  // FOwnedTexts is a deque because adding to its end leaves existing strings in place; in a vector
  // they could move and leave earlier views dangling.
  void OwnedText(std::string text) { Text(FOwnedTexts.emplace_back(std::move(text))); }
  // A missing child is skipped, so a null node never reaches Expand.
  void Node(const TExpToken* node, int minLevel) {
    if (node) FParts.push_back({node, minLevel, {}});
  }

  void Expand(const TExpToken& node, int minLevel) {
    FParts.clear();
    // In (A + B) * C the sum has level 5 where the product needs 6, so it is wrapped; in A * B + C
    // the product has 6 where 5 is enough.
    const bool parenthesise = NodeLevel(node) < minLevel;
    if (parenthesise) Text("(");
    switch (node.FTokenType) {
      case etUNARY:
        Unary(node);
        break;
      case etBINARY:
      case etCOMPARE:
        Binary(node);
        break;
      case etEXTBINARY:
        ExtendedBinary(node);
        break;
      case etFUNC:
        Function(node);
        break;
      default:
        Text(node.FTokenLiteral);
        break;
    }
    if (parenthesise) Text(")");
    // Pushed in reverse, so that the first part is on top and is written first.
    FStack.insert(FStack.end(), FParts.rbegin(), FParts.rend());
  }

  void Unary(const TExpToken& node) {
    const TExpToken* operand = node.FLeftExpToken;
    if (!IsSign(node)) {
      Text(node.FTokenLiteral);
      Text(" ");
      // NOT (A AND B) keeps its parentheses, as level 2 is below 4, while NOT A = 1 needs none.
      Node(operand, kLevelPredicate);
      return;
    }
    // A sign node's literal holds the sign and its operand's literal, which is the operand's
    // text only when the operand is a single field or constant.
    if (!operand || operand->FTokenType == etFIELD || operand->FTokenType == etCONST) {
      Text(node.FTokenLiteral);
      return;
    }
    Text(std::string_view(node.FTokenLiteral).substr(0, 1));
    // Requiring a primary also wraps a nested sign, so two signs are not written side by side.
    Node(operand, kLevelPrimary);
  }

  void Binary(const TExpToken& node) {
    const int level = BinaryLevel(node.FTokenOperator);
    // Chains lean left; the operands of a comparison are additive expressions.
    const int leftLevel = level == kLevelPredicate ? kLevelAdditive : level;
    // One level higher on the right keeps the grouping: A - (B - C) stays wrapped, while (A - B) -
    // C becomes A - B - C.
    const int rightLevel = level == kLevelPredicate ? kLevelAdditive : level + 1;
    Node(node.FLeftExpToken, leftLevel);
    Text(" ");
    Text(node.FTokenLiteral);
    Text(" ");
    Node(node.FRightExpToken, rightLevel);
  }

  void ExtendedBinary(const TExpToken& node) {
    const auto& arguments = node.FArgumentExpTokens;
    Node(node.GetArgumentExpToken(0), kLevelAdditive);
    Text(" ");
    Text(node.FTokenLiteral);
    switch (node.FTokenOperator) {
      case eoLIKE:
      case eoNOTLIKE:
        for (size_t i = 1; i < arguments.size(); ++i) {
          Text(i == 1 ? " " : " ESCAPE ");
          Node(arguments[i], i == 1 ? kLevelAdditive : kLevelPrimary);
        }
        break;
      case eoSUBIN:
      case eoNOTSUBIN:
        for (size_t i = 1; i < arguments.size(); ++i) {
          Text(" (");
          Node(arguments[i], kLevelPrimary);
          Text(")");
        }
        break;
      case eoIN:
      case eoNOTIN:
        for (size_t i = 1; i < arguments.size(); ++i) {
          Text(i == 1 ? " (" : " , ");
          Node(arguments[i], kLevelAdditive);
        }
        // The opening parenthesis is written with the first list item, so an empty list must not
        // get a closing one.
        if (arguments.size() > 1) Text(")");
        break;
      case eoBETWEEN:
      case eoNOTBETWEEN:
        for (size_t i = 1; i < arguments.size(); ++i) {
          Text(i == 1 ? " " : " AND ");
          // A logical AND inside a bound is below the additive level and gets parentheses, which
          // keeps it apart from the AND between the bounds.
          Node(arguments[i], kLevelAdditive);
        }
        break;
      default:
        break;
    }
  }

  void Function(const TExpToken& node) {
    const TExpOperator op = node.FTokenOperator;
    Text(node.FTokenLiteral);
    Text("(");
    if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
      Text(op == eoTRIMLEADING ? "LEADING " : op == eoTRIMTRAILING ? "TRAILING " : "BOTH ");
      Node(node.GetArgumentExpToken(0), kLevelPrimary);
      Text(",");
      Node(node.GetArgumentExpToken(1), kLevelAdditive);
    } else if (op == eoCAST) {
      Node(node.GetArgumentExpToken(0), kLevelOr);
      Text(",");
      // The type is rebuilt from the node's own type fields, not from the length and scale
      // arguments. The mask keeps the low 16 bits of the size, so 65546 is passed as 10. The tree
      // holds no such text, so the builder must own it.
      OwnedText(NativeDataTypeToSQLString(node.FDataType, node.FSubType,
                                          node.GetDataSize() & 0xFFFF, node.FDataDecimals));
    } else if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
      // This needs the part operators to be consecutive and in the order of the names:
      // eoEXTRACTYEAR gives index 0, YEAR.
      Text(kExtractPartNames[op - eoEXTRACTYEAR]);
      Text(",");
      Node(node.GetArgumentExpToken(0), kLevelAdditive);
    } else {
      // The verifier gives NULLIF a third argument as working space; it is not written.
      const size_t count = op == eoNULLIF ? std::min<size_t>(2, node.FArgumentExpTokens.size())
                                          : node.FArgumentExpTokens.size();
      for (size_t i = 0; i < count; ++i) {
        // A comma replaces whatever separator was typed, so LEFT(N FOR 2) is written LEFT(N,2).
        if (i > 0) Text(",");
        Node(node.FArgumentExpTokens[i], ArgumentLevel(op, i));
      }
    }
    Text(")");
  }

  std::vector<TPiece> FStack;
  std::vector<TPiece> FParts;
  std::deque<std::string> FOwnedTexts;
  std::string FText;
};

}  // namespace

std::string BuildExpressionLiteral(const TExpToken* NextToken) {
  if (!NextToken) return {};
  return TLiteralBuilder().Build(NextToken);
}

}  // namespace norvik
