// The request codes of the remote protocol and their names.
//
// Every request that a remote client sends carries one of these codes in its header; the
// server dispatches on it, and both sides name it in their traces and logs.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvik {

using TRequestCode = uint16_t;

// These numbers travel between client and server, so changing one makes a peer built with the
// former value take the request for something else. The list rises strictly and has no duplicates;
// keep it so, because a switch that names two equal codes does not compile. Zero is a real code,
// so it cannot stand for "no request": a header left zeroed reads as this one.
inline constexpr TRequestCode REQUEST_CONNECTPARAMS = 0;
inline constexpr TRequestCode REQUEST_PING = 1;
// From here the numbers mostly go up in tens. The values between are free for a related code,
// which can then be added without renumbering its neighbours.
inline constexpr TRequestCode REQUEST_RECONNECT = 10;
inline constexpr TRequestCode REQUEST_LOGIN = 20;
inline constexpr TRequestCode REQUEST_LOGOUT = 30;
inline constexpr TRequestCode REQUEST_SESSIONPARAMS = 40;
// Takes a value between two tens, 40 and 50, so the codes on either side keep theirs.
inline constexpr TRequestCode REQUEST_DELALLMEMTABLES = 41;
inline constexpr TRequestCode REQUEST_GETTABLENAMES = 50;
inline constexpr TRequestCode REQUEST_OPENDATADIR = 60;
inline constexpr TRequestCode REQUEST_CLOSEDATADIR = 70;
inline constexpr TRequestCode REQUEST_ADDPASSWORD = 80;
inline constexpr TRequestCode REQUEST_DELPASSWORD = 90;
inline constexpr TRequestCode REQUEST_DELALLPASSWORDS = 100;
inline constexpr TRequestCode REQUEST_STARTTRANS = 110;
inline constexpr TRequestCode REQUEST_COMMITTRANS = 120;
inline constexpr TRequestCode REQUEST_ROLLBACKTRANS = 130;
// Three codes, 131 to 133, fit between 130 and 140. Code that assumes multiples of ten, such as a
// table indexed by code / 10, would merge them with REQUEST_ROLLBACKTRANS.
inline constexpr TRequestCode REQUEST_BACKUP = 131;
inline constexpr TRequestCode REQUEST_BACKUPINFO = 132;
inline constexpr TRequestCode REQUEST_RESTORE = 133;
inline constexpr TRequestCode REQUEST_CREATECURSOR = 140;
inline constexpr TRequestCode REQUEST_OPENCURSOR = 150;
inline constexpr TRequestCode REQUEST_CLOSECURSOR = 160;
inline constexpr TRequestCode REQUEST_FREECURSOR = 170;
inline constexpr TRequestCode REQUEST_SETINDEXNAME = 180;
inline constexpr TRequestCode REQUEST_SETTOBEGIN = 190;
inline constexpr TRequestCode REQUEST_SETTOEND = 200;
inline constexpr TRequestCode REQUEST_SETTORECNO = 210;
inline constexpr TRequestCode REQUEST_SETTOCURSOR = 220;
inline constexpr TRequestCode REQUEST_GETCURRECORD = 230;
inline constexpr TRequestCode REQUEST_CLONECURRECORD = 240;
inline constexpr TRequestCode REQUEST_GETNEXTRECORD = 250;
// The first code above 255. It needs both bytes of TRequestCode: cut to one byte, 260 would arrive
// as 4, which names nothing here.
inline constexpr TRequestCode REQUEST_GETPRIORRECORD = 260;
inline constexpr TRequestCode REQUEST_APPENDRECORD = 270;
inline constexpr TRequestCode REQUEST_MODIFYRECORD = 280;
inline constexpr TRequestCode REQUEST_DELETERECORD = 290;
inline constexpr TRequestCode REQUEST_CANCELRECORD = 300;
inline constexpr TRequestCode REQUEST_FLUSHBUFFERS = 310;
inline constexpr TRequestCode REQUEST_FLUSHOSBUFFERS = 320;
inline constexpr TRequestCode REQUEST_REFRESH = 330;
inline constexpr TRequestCode REQUEST_SETTOBOOKMARK = 340;
inline constexpr TRequestCode REQUEST_FIND = 350;
inline constexpr TRequestCode REQUEST_LOCATE = 360;
inline constexpr TRequestCode REQUEST_SETRANGE = 370;
inline constexpr TRequestCode REQUEST_RESETRANGE = 380;
inline constexpr TRequestCode REQUEST_LOCKTABLE = 390;
inline constexpr TRequestCode REQUEST_UNLOCKTABLE = 400;
// The list names an unlock for records but no matching lock code, unlike the table codes before it
// and the semaphore codes after it, which come in pairs.
inline constexpr TRequestCode REQUEST_UNLOCKRECORD = 410;
inline constexpr TRequestCode REQUEST_LOCKSEMAPHORE = 420;
inline constexpr TRequestCode REQUEST_UNLOCKSEMAPHORE = 430;
inline constexpr TRequestCode REQUEST_GETDATAHEADER = 440;
inline constexpr TRequestCode REQUEST_TABLEEXISTS = 450;
inline constexpr TRequestCode REQUEST_TABLESIZE = 451;
// Follows 451 directly; 460 has no name in this list.
inline constexpr TRequestCode REQUEST_CREATETABLE = 470;
inline constexpr TRequestCode REQUEST_ALTERTABLE = 480;
inline constexpr TRequestCode REQUEST_REPAIRTABLE = 490;
inline constexpr TRequestCode REQUEST_UPGRADETABLE = 500;
inline constexpr TRequestCode REQUEST_EMPTYTABLE = 510;
inline constexpr TRequestCode REQUEST_DELETETABLE = 520;
inline constexpr TRequestCode REQUEST_RENAMETABLE = 530;
inline constexpr TRequestCode REQUEST_OPTIMIZETABLE = 540;
inline constexpr TRequestCode REQUEST_COPYTABLE = 550;
inline constexpr TRequestCode REQUEST_IMPORTTABLE = 560;
inline constexpr TRequestCode REQUEST_EXPORTTABLE = 570;
inline constexpr TRequestCode REQUEST_LOADFROMSTREAM = 580;
inline constexpr TRequestCode REQUEST_SAVETOSTREAM = 590;
inline constexpr TRequestCode REQUEST_ADDPRIMARYINDEX = 600;
inline constexpr TRequestCode REQUEST_ADDSECONDARYINDEX = 610;
inline constexpr TRequestCode REQUEST_DELETEINDEX = 620;
inline constexpr TRequestCode REQUEST_DELETEALLINDEXES = 630;
inline constexpr TRequestCode REQUEST_OPENBLOB = 640;
inline constexpr TRequestCode REQUEST_FREEBLOB = 650;
// Has its own number, apart from REQUEST_FREEBLOB, so a dispatcher needs a separate case for it.
// REQUEST_DELETEALLINDEXES and REQUEST_DELALLPASSWORDS stand beside their single forms in the same
// way.
inline constexpr TRequestCode REQUEST_FREEALLBLOBS = 660;
inline constexpr TRequestCode REQUEST_GETBLOB = 670;
inline constexpr TRequestCode REQUEST_PUTBLOB = 680;
inline constexpr TRequestCode REQUEST_TRUNCATEBLOB = 690;
inline constexpr TRequestCode REQUEST_GETBLOBSIZE = 700;
inline constexpr TRequestCode REQUEST_TEXTINDEXPARAMS = 710;
inline constexpr TRequestCode REQUEST_ADDEXPRFILTER = 720;
// The two kinds of filter have separate add codes, 720 and 730, but the list has only one code
// each to drop, activate and deactivate a filter.
inline constexpr TRequestCode REQUEST_ADDCALLBACKFILTER = 730;
inline constexpr TRequestCode REQUEST_DROPFILTER = 740;
inline constexpr TRequestCode REQUEST_ACTIVATEFILTER = 750;
inline constexpr TRequestCode REQUEST_DEACTIVATEFILTER = 760;
inline constexpr TRequestCode REQUEST_GETFILTEROPTIMIZELEVEL = 770;
// In spite of its name it shares the number space of the requests, so its value must stay distinct
// from theirs.
inline constexpr TRequestCode REQUEST_CALLBACKRESPONSE = 780;
inline constexpr TRequestCode REQUEST_CREATESTMT = 790;
inline constexpr TRequestCode REQUEST_PREPARESTMT = 800;
inline constexpr TRequestCode REQUEST_EXECUTESTMT = 810;
inline constexpr TRequestCode REQUEST_FREESTMT = 820;
inline constexpr TRequestCode REQUEST_SAVERESULT = 830;
// Since this code translates to an empty name, a trace that prints the name alone shows nothing
// for it; printing the number 840 as well keeps the entry readable.
inline constexpr TRequestCode REQUEST_MODIFYUSERPASSWORD = 840;
inline constexpr TRequestCode REQUEST_GETUSERNAMES = 850;
inline constexpr TRequestCode REQUEST_ADDUSER = 860;
inline constexpr TRequestCode REQUEST_MODIFYUSER = 870;
inline constexpr TRequestCode REQUEST_DELETEUSER = 880;
inline constexpr TRequestCode REQUEST_GETUSER = 890;
inline constexpr TRequestCode REQUEST_GETDBNAMES = 900;
// From 900 to 991 the codes come in pairs, the DB code on the ten and its PROC counterpart one
// higher: 900 and 901 here, 990 and 991 at the end. A code added within this range should leave
// that pairing intact.
inline constexpr TRequestCode REQUEST_GETPROCNAMES = 901;
inline constexpr TRequestCode REQUEST_ADDDB = 910;
inline constexpr TRequestCode REQUEST_ADDPROC = 911;
inline constexpr TRequestCode REQUEST_MODIFYDB = 920;
inline constexpr TRequestCode REQUEST_MODIFYPROC = 921;
inline constexpr TRequestCode REQUEST_DELETEDB = 930;
inline constexpr TRequestCode REQUEST_DELETEPROC = 931;
inline constexpr TRequestCode REQUEST_GETDB = 940;
inline constexpr TRequestCode REQUEST_GETPROC = 941;
inline constexpr TRequestCode REQUEST_GETDBUSERNAMES = 950;
inline constexpr TRequestCode REQUEST_GETPROCUSERNAMES = 951;
inline constexpr TRequestCode REQUEST_ADDDBUSER = 960;
inline constexpr TRequestCode REQUEST_ADDPROCUSER = 961;
inline constexpr TRequestCode REQUEST_MODIFYDBUSER = 970;
inline constexpr TRequestCode REQUEST_MODIFYPROCUSER = 971;
inline constexpr TRequestCode REQUEST_DELETEDBUSER = 980;
inline constexpr TRequestCode REQUEST_DELETEPROCUSER = 981;
inline constexpr TRequestCode REQUEST_GETDBUSER = 990;
inline constexpr TRequestCode REQUEST_GETPROCUSER = 991;
// The pairing stops here: the event codes 1000 to 1040 stand on the tens alone, with no partner
// one higher.
inline constexpr TRequestCode REQUEST_GETEVENTNAMES = 1000;
inline constexpr TRequestCode REQUEST_ADDEVENT = 1010;
inline constexpr TRequestCode REQUEST_MODIFYEVENT = 1020;
inline constexpr TRequestCode REQUEST_DELETEEVENT = 1030;
inline constexpr TRequestCode REQUEST_GETEVENT = 1040;
inline constexpr TRequestCode REQUEST_MODIFYCONFIG = 1050;
inline constexpr TRequestCode REQUEST_GETCONFIG = 1060;
inline constexpr TRequestCode REQUEST_GETLOGCOUNT = 1070;
inline constexpr TRequestCode REQUEST_GETLOGRECORD = 1080;
inline constexpr TRequestCode REQUEST_GETSERVERNAME = 1090;
inline constexpr TRequestCode REQUEST_GETSERVERDESC = 1100;
inline constexpr TRequestCode REQUEST_STARTSERVER = 1110;
inline constexpr TRequestCode REQUEST_STOPSERVER = 1120;
inline constexpr TRequestCode REQUEST_GETUPTIME = 1130;
inline constexpr TRequestCode REQUEST_GETMEMORYUSAGE = 1140;
inline constexpr TRequestCode REQUEST_GETMAINPORT = 1150;
inline constexpr TRequestCode REQUEST_GETADMINPORT = 1160;
inline constexpr TRequestCode REQUEST_GETMAINADDRESS = 1170;
// Sits one above REQUEST_GETMAINADDRESS, as 1181 sits one above REQUEST_GETADMINADDRESS. The step
// of one means something else here than in the DB and PROC pairs.
inline constexpr TRequestCode REQUEST_GETMAINTHREADCACHESIZE = 1171;
inline constexpr TRequestCode REQUEST_GETADMINADDRESS = 1180;
inline constexpr TRequestCode REQUEST_GETADMINTHREADCACHESIZE = 1181;
inline constexpr TRequestCode REQUEST_GETSESSIONS = 1190;
inline constexpr TRequestCode REQUEST_GETCONNECTEDSESSIONS = 1200;
inline constexpr TRequestCode REQUEST_GETSESSIONINFO = 1210;
inline constexpr TRequestCode REQUEST_DISCONNECTSESSION = 1220;
inline constexpr TRequestCode REQUEST_REMOVESESSION = 1230;
inline constexpr TRequestCode REQUEST_GETDATETIME = 1240;
inline constexpr TRequestCode REQUEST_GETUTCDATETIME = 1250;
// Lies outside the 901 to 991 run of PROC codes, so a range test for those does not catch it.
inline constexpr TRequestCode REQUEST_PROCEDURE = 1251;
// The numbers go from 1251 to 1270, and 1260 has no name here. The six READ codes that start here
// fill 1270 to 1320 in steps of ten.
inline constexpr TRequestCode REQUEST_READNEXTRECORDBLOCK = 1270;
inline constexpr TRequestCode REQUEST_READPRIORRECORDBLOCK = 1280;
inline constexpr TRequestCode REQUEST_READFIRSTRECORDBLOCK = 1290;
inline constexpr TRequestCode REQUEST_READLASTRECORDBLOCK = 1300;
inline constexpr TRequestCode REQUEST_READABSOLUTERECORDBLOCK = 1310;
inline constexpr TRequestCode REQUEST_READBOOKMARKRECORDBLOCK = 1320;
inline constexpr TRequestCode REQUEST_REFRESHRECORDBLOCK = 1330;
// The add, update and delete codes for record blocks are separate from the single-record codes 270
// to 290, so handling one set does not cover the other.
inline constexpr TRequestCode REQUEST_ADDRECORDBLOCK = 1340;
inline constexpr TRequestCode REQUEST_UPDATERECORDBLOCK = 1350;
// The highest code in the list, far below the 65535 that TRequestCode can hold. Cut to one byte,
// 1360 would become 80, which is REQUEST_ADDPASSWORD, so the code has to keep its full width
// wherever it is stored or sent.
inline constexpr TRequestCode REQUEST_DELETERECORDBLOCK = 1360;

// The name of a request code ("REQUEST_LOGIN"); empty for a code without a name,
// REQUEST_MODIFYUSERPASSWORD included.
std::string_view TranslateRequestConstant(TRequestCode code);

}  // namespace norvik
