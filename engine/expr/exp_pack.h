// The packed expression form: the bytes in which an expression tree crosses the remote
// protocol (filters that a client sends to the server, computed result columns that the
// server sends back).
//
// A packed tree is a block without header; positions count from its first byte (0). Nodes
// follow each other in pre-order: a node, its whole left subtree, its whole right subtree,
// then the whole subtree of each argument in order. Each node is a record of 19 items, and
// every item is a signed 32-bit little-endian byte count followed by that many bytes:
//
//   Item  Count          Content
//   1     n              FTokenLiteral, its characters without terminator
//   2     1              FTokenType (the older numbering toward peers of version 4.05 or lower)
//   3     1              FTokenOperator (0..109)
//   4     1              FOptimizeLevel (0..2)
//   5     n              FFieldName, without terminator
//   6     2              FFieldNumber, unsigned 16-bit
//   7     4              FDataSize, signed 32-bit
//   8     FDataSize      the first FDataSize bytes of the value buffer
//   9     1              FIsNull, 0 or 1
//   10    4              FPartialLength, signed 32-bit
//   11    1              FCaseInsensitive, 0 or 1
//   12    1              FDescending, 0 or 1
//   13    1              FDataType
//   14    1              FSubType
//   15    1              FDataDecimals
//   16    4              left offset: position of the left subtree, 0 when there is none
//   17    4              right offset: position of the right subtree, 0 when there is none
//   18    4              argument count, signed 32-bit
//   19    4              arguments offset: position of the first argument's subtree, 0 when
//                        there are no arguments
//
// A record takes 111 bytes plus the lengths of the literal, the field name and the value.
// Nothing else of a node travels: line, column, source alias, data source, source object,
// optimise count and cost, the invalid flag and the parent are zero, empty or null after
// unpacking. Empty argument slots do not travel: the count and the subtrees cover the
// arguments that are present, in order.
//
// Reading trusts nothing: every count must match the item it fills and lie within the block,
// every enumeration value must be one the engine knows, a string value must end within its
// data size, the tree may be at most MAX_EXPRESSION_DEPTH deep, and every node must have the
// operands and arguments its kind and operator need (CheckExpressionShape). A block that
// breaks any rule raises NORVIK_UNCOMPRESS, the engine's error for malformed data read from a
// peer, and yields no tree.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/expr/exp_tree.h"

namespace norvik {

// Size of a node record without its literal, field name and value.
inline constexpr int32_t PACKED_TOKEN_FIXED_SIZE = 111;

// Writes the packed form of a tree into DestBuffer (replacing its contents) and returns its
// size in bytes. nullptr gives 0 and leaves DestBuffer untouched. With OlderNumbering the node
// kinds are written in the numbering of peers of version 4.05 and older; the tree itself is
// not changed.
int32_t PackExpressionTokens(const TExpToken* ExpressionTokens, std::vector<uint8_t>& DestBuffer,
                             bool OlderNumbering = false);

// Builds a new tree from the packed form in SourceBuffer (SourceSize bytes) and returns the
// number of bytes read; bytes after the tree are not read. nullptr gives 0 and leaves
// ExpressionTokens untouched. With OlderNumbering the block comes from a peer of version 4.05
// or older, and its node kinds are read in that numbering. Raises NORVIK_UNCOMPRESS for a
// malformed block; ExpressionTokens is then untouched.
int32_t UnpackExpressionTokens(const uint8_t* SourceBuffer, int32_t SourceSize,
                               TExpTree& ExpressionTokens, bool OlderNumbering = false);

}  // namespace norvik
