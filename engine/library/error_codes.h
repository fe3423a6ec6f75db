// The engine's error codes. Each known code has a NORVIK_ constant here and a message
// text in error_messages.cpp (the codes of server procedures and scheduled events,
// 11299 to 11307, have a message but no constant).
#pragma once

#include <cstdint>

namespace norvik {

using TErrorCode = uint16_t;

// Numbers the engine's failures, from table navigation and damaged files through limits, keys,
// locks, operating system and remote errors to SQL, streams and compression. The values rise
// strictly down the list. The number, not the name, is what FindErrorMessage searches by, so
// changing a value here parts the constant from its message row, which repeats both as literals.
// Zero has a row of its own, with the text "An unknown error occurred", so finding a message for a
// code does not show that something failed.
inline constexpr TErrorCode NORVIK_NONE = 0;
// The message of this code and of the next has one placeholder, filled with the table, so whoever
// raises either needs the table's name at hand.
inline constexpr TErrorCode NORVIK_BOF = 8705;
inline constexpr TErrorCode NORVIK_EOF = 8706;
inline constexpr TErrorCode NORVIK_KEYORRECDELETED = 8708;
inline constexpr TErrorCode NORVIK_NOCURRREC = 8709;
inline constexpr TErrorCode NORVIK_RECNOTFOUND = 8710;
inline constexpr TErrorCode NORVIK_ENDOFBLOB = 8711;
inline constexpr TErrorCode NORVIK_HEADERCORRUPT = 8961;
inline constexpr TErrorCode NORVIK_FILECORRUPT = 8962;
inline constexpr TErrorCode NORVIK_MEMOCORRUPT = 8963;
inline constexpr TErrorCode NORVIK_INDEXCORRUPT = 8965;
inline constexpr TErrorCode NORVIK_READERR = 9217;
inline constexpr TErrorCode NORVIK_WRITEERR = 9218;
inline constexpr TErrorCode NORVIK_RECTOOBIG = 9477;
inline constexpr TErrorCode NORVIK_TABLEFULL = 9479;
inline constexpr TErrorCode NORVIK_DATABASEFULL = 9480;
inline constexpr TErrorCode NORVIK_INTERNALLIMIT = 9482;
inline constexpr TErrorCode NORVIK_INDEXLIMIT = 9487;
inline constexpr TErrorCode NORVIK_FLDLIMIT = 9492;
inline constexpr TErrorCode NORVIK_OPENBLOBLIMIT = 9494;
inline constexpr TErrorCode NORVIK_BLOBLIMIT = 9498;
// Its message takes two values in a fixed order, first the index and then the table. Both are
// strings, so swapping them would give a readable but wrong message.
inline constexpr TErrorCode NORVIK_KEYVIOL = 9729;
inline constexpr TErrorCode NORVIK_MINVALERR = 9730;
inline constexpr TErrorCode NORVIK_MAXVALERR = 9731;
inline constexpr TErrorCode NORVIK_REQDERR = 9732;
inline constexpr TErrorCode NORVIK_OUTOFRANGE = 9985;
inline constexpr TErrorCode NORVIK_PRIMARYKEYREDEFINE = 9993;
inline constexpr TErrorCode NORVIK_INVALIDBLOBOFFSET = 9998;
inline constexpr TErrorCode NORVIK_INVALIDFLDTYPE = 10000;
inline constexpr TErrorCode NORVIK_INVALIDVCHKSTRUCT = 10006;
inline constexpr TErrorCode NORVIK_INDEXNAMEREQUIRED = 10010;
inline constexpr TErrorCode NORVIK_INVALIDPASSWORD = 10015;
inline constexpr TErrorCode NORVIK_INVALIDINDEXNAME = 10022;
inline constexpr TErrorCode NORVIK_INVALIDIDXDESC = 10023;
inline constexpr TErrorCode NORVIK_INVALIDKEY = 10026;
inline constexpr TErrorCode NORVIK_INDEXEXISTS = 10027;
inline constexpr TErrorCode NORVIK_INVALIDBLOBLEN = 10029;
inline constexpr TErrorCode NORVIK_INVALIDBLOBHANDLE = 10030;
inline constexpr TErrorCode NORVIK_TABLEOPEN = 10031;
inline constexpr TErrorCode NORVIK_INVALIDFIELDNAME = 10038;
inline constexpr TErrorCode NORVIK_NOSUCHFILTER = 10050;
// The filter parser set-up declared in exp_testutil.h reports errors in a filter text under this
// code, 10051.
inline constexpr TErrorCode NORVIK_INVALIDFILTER = 10051;
// From here to 10230 the codes come in pairs: an odd number for the lock and the next even number
// for the matching unlock, such as 10227 and 10228 for the write lock.
inline constexpr TErrorCode NORVIK_LOCKREADLOCK = 10221;
inline constexpr TErrorCode NORVIK_LOCKREADUNLOCK = 10222;
inline constexpr TErrorCode NORVIK_LOCKWRITELOCK = 10223;
inline constexpr TErrorCode NORVIK_LOCKWRITEUNLOCK = 10224;
inline constexpr TErrorCode NORVIK_READLOCK = 10225;
inline constexpr TErrorCode NORVIK_READUNLOCK = 10226;
inline constexpr TErrorCode NORVIK_WRITELOCK = 10227;
inline constexpr TErrorCode NORVIK_WRITEUNLOCK = 10228;
inline constexpr TErrorCode NORVIK_TRANSLOCK = 10229;
inline constexpr TErrorCode NORVIK_TRANSUNLOCK = 10230;
inline constexpr TErrorCode NORVIK_LOCKED = 10241;
inline constexpr TErrorCode NORVIK_UNLOCKFAILED = 10242;
inline constexpr TErrorCode NORVIK_NEEDEXCLACCESS = 10253;
inline constexpr TErrorCode NORVIK_RECLOCKFAILED = 10258;
inline constexpr TErrorCode NORVIK_NOTSUFFTABLERIGHTS = 10498;
inline constexpr TErrorCode NORVIK_NOTABLOB = 10753;
// The operating system codes from here to 11025 have a message of their own for each condition.
// Their texts name the table or backup file, except 11016, which takes no value.
inline constexpr TErrorCode NORVIK_OSENOENT = 11010;
inline constexpr TErrorCode NORVIK_OSEMFILE = 11012;
inline constexpr TErrorCode NORVIK_OSEACCES = 11013;
inline constexpr TErrorCode NORVIK_OSEBADF = 11014;
inline constexpr TErrorCode NORVIK_OSENOMEM = 11016;
inline constexpr TErrorCode NORVIK_OSENODEV = 11023;
inline constexpr TErrorCode NORVIK_OSENOTSAM = 11025;
// The only operating system code whose message also shows the system's own error number, which
// fills %u ahead of the table name. That number has to be kept when the error is raised, or the
// text cannot tell which failure it was.
inline constexpr TErrorCode NORVIK_OSUNKNOWN = 11047;
inline constexpr TErrorCode NORVIK_REMOTECOMMLOST = 11276;
inline constexpr TErrorCode NORVIK_REMOTEENCRYPTREQ = 11277;
inline constexpr TErrorCode NORVIK_REMOTEUNKNOWN = 11279;
inline constexpr TErrorCode NORVIK_REMOTECONNECT = 11280;
inline constexpr TErrorCode NORVIK_REMOTENOLOGIN = 11281;
inline constexpr TErrorCode NORVIK_REMOTEMAXCONNECT = 11282;
inline constexpr TErrorCode NORVIK_REMOTEADDRESSBLOCK = 11283;
inline constexpr TErrorCode NORVIK_REMOTECALLBACK = 11284;
inline constexpr TErrorCode NORVIK_REMOTECALLBACKERR = 11285;
inline constexpr TErrorCode NORVIK_REMOTEVERSION = 11286;
inline constexpr TErrorCode NORVIK_REMOTEINVLOGIN = 11287;
inline constexpr TErrorCode NORVIK_REMOTENOTAUTH = 11288;
inline constexpr TErrorCode NORVIK_REMOTENOTADMIN = 11289;
// The nine codes from here to 11298 form three triples in the same INV, NO, DUP order, for USER,
// DB and DBUSER. Adding 3 moves to the same condition of the next triple: 11290 becomes 11293,
// then 11296.
inline constexpr TErrorCode NORVIK_REMOTEINVUSER = 11290;
inline constexpr TErrorCode NORVIK_REMOTENOUSER = 11291;
inline constexpr TErrorCode NORVIK_REMOTEDUPUSER = 11292;
inline constexpr TErrorCode NORVIK_REMOTEINVDB = 11293;
inline constexpr TErrorCode NORVIK_REMOTENODB = 11294;
inline constexpr TErrorCode NORVIK_REMOTEDUPDB = 11295;
inline constexpr TErrorCode NORVIK_REMOTEINVDBUSER = 11296;
inline constexpr TErrorCode NORVIK_REMOTENODBUSER = 11297;
inline constexpr TErrorCode NORVIK_REMOTEDUPDBUSER = 11298;
// The numbers skipped before this one are taken by messages without a constant, so a new constant
// must not use them.
inline constexpr TErrorCode NORVIK_REMOTEINVREQUEST = 11308;
inline constexpr TErrorCode NORVIK_IMPORTERROR = 11309;
inline constexpr TErrorCode NORVIK_EXPORTERROR = 11310;
inline constexpr TErrorCode NORVIK_LOADSTREAMERROR = 11312;
inline constexpr TErrorCode NORVIK_SAVESTREAMERROR = 11313;
inline constexpr TErrorCode NORVIK_TRIGGERERROR = 11314;
inline constexpr TErrorCode NORVIK_SQLPARSE = 11949;
inline constexpr TErrorCode NORVIK_SQLEXEC = 11950;
inline constexpr TErrorCode NORVIK_OLDVERSION = 12035;
inline constexpr TErrorCode NORVIK_BADSIGNATURE = 12036;
inline constexpr TErrorCode NORVIK_SEARCHCOLREQD = 12292;
inline constexpr TErrorCode NORVIK_TABLEEXISTS = 13060;
inline constexpr TErrorCode NORVIK_COMPRESS = 15001;
inline constexpr TErrorCode NORVIK_UNCOMPRESS = 15002;
// The highest value so far. TErrorCode ends at 65535, and a larger number would wrap when
// converted: 70000 would become 4464.
inline constexpr TErrorCode NORVIK_CANNOTLOADLDDRV = 15878;

}  // namespace norvik
