// Writes a rich-text document as RTF, the way our views save what they show.
//
// The file is 7-bit text:
//   {\rtf1\ansi\ansicpg1256\deff0\uc1
//   {\fonttbl{\f0\fnil\fcharset178 <font name>;}...}      one entry per font used
//   {\colortbl;\red<r>\green<g>\blue<b>;...}               entry 0 is "auto", unused
//   \pard[\rtlpar|\ltrpar]\q<l|r|c|j> <items>\par          one line per paragraph
//   }
// A text item is a group {\<rtlch|ltrch>\f<n>\af<n>\fs<h>\afs<h>\cf<n>[\b\ab] <text>} in
// which both the ordinary and the associated (right-to-left) properties are given, so that
// any reader finds the style whichever set it follows; \rtlch marks items holding
// right-to-left letters. Text outside 7-bit ASCII is \uN (N the UTF-16 unit, negative above
// 32767) followed by its windows-1256 byte as \'hh for readers without Unicode; "\", "{"
// and "}" are escaped, tabs written as \tab, other control characters left out.
// A picture item is {\pict\jpegblip|\pngblip\picw<px>\pich<px>\picwgoal<tw>\pichgoal<tw>
// <hex bytes>}, its size as shown in pixels and in twips (15 twips a pixel).
// Alignment is written as RTF means it: in a right-to-left paragraph \ql is the reading
// start, on the right, so a right-aligned right-to-left paragraph is \rtlpar\ql.
#pragma once

#include <QByteArray>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"

namespace norvik {

QByteArray WriteRTF(const TRichDocument& document, const TRichStyleSheet& styles);

}  // namespace norvik
