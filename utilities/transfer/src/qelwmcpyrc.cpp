// qelwmcpyrc.cpp - RCtoString and the engine's strings.
#include "qelwmcpyrc.h"

#include <cstdio>

namespace qelwmcpy {
namespace {

// Turns the return code and detail of a failed request into one line of text in the table's
// language. RCtoString takes a sentence from sentenceOf and a reason from reasonOf, which searches
// the Range tables by operation and detail, and joins them with the operation's name and the code.
// For a store the manager fetches itself, mapPullDetail first shifts the detail into a band of
// thousands that reasonOf and RCtoString recognise. Ids are computed by adding offsets, so runs
// such as 61294 to 61301 must keep their order and have no gaps.
constexpr qelres::Row kRows[] = {
    {128, "Document Transfer Utility", "文書読み込みユーティリティー"},
    {61270, "Quarrix Varnok", "Quarrix Varnok"},
    {61351, "Creating the event failed. The document transfer utility can not start.",
     "イベントの作成に失敗しました。文書読み込みユーティリティーを起動することができません。"},
    {61358,
     "Quarrix Varnok is not running.\r\rStart Quarrix Varnok and make sure that its processing "
     "has started, then start the transfer.",
     "Quarrix Varnokが起動されていません。\r\rQuarrix Varnokを起動し、処理の開始を確認してから実行を"
     "開始して下さい。"},
    {61359,
     "The processing of Quarrix Varnok has not started.\r\rMake sure that it has started, then "
     "start the transfer.",
     "Quarrix Varnokの処理が開始されていません。\r\r処理が開始されたことを確認してから、実行を開始"
     "して下さい。"},
    {61205, "Stopped the transfering.", "文書の読み込みを停止しました。"},
    {61206, "Waiting.", "待機中です。"},
    {61207, "Getting the document list.", "文書の一覧を取得しています。"},
    {61208, "Getting the document.", "文書を取得しています。"},
    {61209, "Server", "サーバー"},
    {61210, "Quarrix Varnok", "Quarrix Varnok"},
    {61211, "Can not get the folder list.", "フォルダーの一覧を取得できません。"},
    {61212, "Can not get the document list.", "文書の一覧を取得できません。"},
    {61213, "Can not retrieve the document.", "文書を取得できません。"},
    {61214, "Can not store the document.", "文書を格納できません。"},
    {61215, "Can not delete the document.", "文書を削除できません。"},
    {61216, "Can not copy the document.", "文書をコピーできません。"},
    {61217, "Can not connect to the Quarrix Varnok.", "Quarrix Varnokに接続できません。"},
    {61218, "Can not connect to the server.", "サーバーに接続できません。"},
    {61219, "Can not connect to the Quarrix Varnok.", "Quarrix Varnokに接続できません。"},
    {61220, "Can not find the [Doc Storage]FU. Please check that Quarrix Varnok is running.",
     "[Doc Storage]FUが見つかりません。Quarrix Varnokが起動しているか確認して下さい。"},
    {61222, "Session was closed  by the Quarrix Varnok.",
     "Quarrix Varnokによってセッションが閉じられました。"},
    {61223, "Communication time out was occured with the Quarrix Varnok.",
     "Quarrix Varnokとの通信がタイムアウトしました。"},
    {61224, "Can not connect to the server. Please check that server is running.",
     "サーバーに接続できません。サーバーが起動しているか確認して下さい。"},
    {61225, "Can not find the [Doc Storage]FU. Please check that server is running.",
     "[Doc Storage]FUが見つかりません。サーバーが起動しているか確認して下さい。"},
    {61228, "Session was closed by the server.", "サーバーによってセッションが閉じられました。"},
    {61229, "Communication time out was occured with the server.",
     "サーバーとの通信がタイムアウトしました。"},
    {61230, "Maximum session number was exeed on the server.",
     "サーバーの最大セッション数を超えました。"},
    {61231, "ListFolder", "ListFolder"},
    {61232, "ListFolderDoc", "ListFolderDoc"},
    {61233, "RetrieveDoc", "RetrieveDoc"},
    {61234, "StoreDoc", "StoreDoc"},
    {61235, "DeleteDoc", "DeleteDoc"},
    {61236, "CopyDoc", "CopyDoc"},
    {61237, "GetSLMIDbyAddress/QueryCapability", "GetSLMIDbyAddress/QueryCapability"},
    {61238, "QueryCapability", "QueryCapability"},
    {61239, "Nack", "Nack"},
    {61240, "SLM", "SLM"},
    {61241, "Storing the document.", "文書を格納しています。"},
    {61242, "Document stored.", "文書を格納しました。"},
    {61276, "SLMID is incorrect.Please check that server is running.",
     "SLMIDが正しくありません。サーバーが起動しているか確認して下さい。"},
    {61284, "SERVER:FolderId is unknown or incorrect.", "SERVER:FolderIdが不明か正しくありません。"},
    {61285, "SERVER:Access is not authorized for the user. Please check password.",
     "SERVER:ユーザーにアクセス権がありません。パスワードを確認して下さい。"},
    {61286, "SERVER:FolderId is unknown.", "SERVER:FolderIdが不明です。"},
    {61287, "SERVER:DocumentId is unknown.", "SERVER:DocumentIdが不明です。"},
    {61288, "SERVER:Access is not authorized for the user.", "SERVER:ユーザーにアクセス権がありません。"},
    {61289, "SERVER:DataDestination is incorrect or not supported.",
     "SERVER:DataDestinationが正しくないかサポートされていません。"},
    {61290, "SERVER:StartDataBlock is incorrect.", "SERVER:StartDataBlockが正しくありません。"},
    {61291, "SERVER:EndDataBlock is incorrect.", "SERVER:EndDataBlockが正しくありません。"},
    {61292, "SERVER:FolderId is unknown.", "SERVER:FolderIdが不明です。"},
    {61293, "SERVER:DocumentId is unknown.", "SERVER:DocumentIdが不明です。"},
    {61294, "SERVER:Syntax error.", "SERVER:構文エラーです。"},
    {61295, "SERVER:The msgSeqId sign is incorrect or the msgSeqId value is incorrect.",
     "SERVER:msgSeqIdの符号または値が正しくありません。"},
    {61296, "SERVER:Message execution failed due to a system error such as memory allocation error.",
     "SERVER:メモリー確保エラーなどのシステムエラーでメッセージを実行できませんでした。"},
    {61297, "SERVER:The message cannot be executed at the moment due to a resource shortage.",
     "SERVER:リソース不足のため現在メッセージを実行できません。"},
    {61298, "SERVER:The message is unknown or not supported.",
     "SERVER:メッセージが不明かサポートされていません。"},
    {61299, "SERVER:The message is not supported for the current class of user.",
     "SERVER:現在のユーザー種別ではメッセージがサポートされていません。"},
    {61300, "SERVER:The message is not allowed in the current context of message sequence.",
     "SERVER:現在のメッセージ順序ではメッセージは許可されていません。"},
    {61301, "SERVER:A parameter tag number is unknown or not supproted.",
     "SERVER:パラメーターのタグ番号が不明かサポートされていません。"},
    {61302, "Quarrix Varnok:FolderId is unknown.", "Quarrix Varnok:FolderIdが不明です。"},
    {61303, "Quarrix Varnok:Access is not authorized for the user.",
     "Quarrix Varnok:ユーザーにアクセス権がありません。"},
    {61304, "Quarrix Varnok:DataSource is incorrect or not supported.",
     "Quarrix Varnok:DataSourceが正しくないかサポートされていません。"},
    {61305, "Quarrix Varnok:DataHandle is unknown.", "Quarrix Varnok:DataHandleが不明です。"},
    {61306, "Quarrix Varnok:ModeOfStore is incorrect or not supported.",
     "Quarrix Varnok:ModeOfStoreが正しくないかサポートされていません。"},
    {61307, "Quarrix Varnok:InputDocumentFormat is incorrect ro not supproted.",
     "Quarrix Varnok:InputDocumentFormatが正しくないかサポートされていません。"},
    {61308, "Quarrix Varnok:Storage full.", "Quarrix Varnok:記憶領域がいっぱいです。"},
    {61309, "Quarrix Varnok:SourceFolder is unknown.", "Quarrix Varnok:SourceFolderが不明です。"},
    {61310, "Quarrix Varnok:DocumentId is unknown.", "Quarrix Varnok:DocumentIdが不明です。"},
    {61311, "Quarrix Varnok:Access to the source folder/document is not authorized for the user.",
     "Quarrix Varnok:ユーザーにコピー元のフォルダー/文書へのアクセス権がありません。"},
    {61312, "Quarrix Varnok:DestinationFolder is unknown.",
     "Quarrix Varnok:DestinationFolderが不明です。"},
    {61313, "Quarrix Varnok:Access to the destination folder is not authorized for the user.",
     "Quarrix Varnok:ユーザーにコピー先のフォルダーへのアクセス権がありません。"},
    {61314, "Quarrix Varnok:FolderId is unknown.", "Quarrix Varnok:FolderIdが不明です。"},
    {61315, "Quarrix Varnok:DocumentId is unknown.", "Quarrix Varnok:DocumentIdが不明です。"},
    {61316, "Quarrix Varnok:Syntax error.", "Quarrix Varnok:構文エラーです。"},
    {61317, "Quarrix Varnok:The msgSeqId sign is incorrect or the msgSeqId value is incorrect.",
     "Quarrix Varnok:msgSeqIdの符号または値が正しくありません。"},
    {61318,
     "Quarrix Varnok:Message execution failed due to a system error such as memory allocation "
     "error.",
     "Quarrix Varnok:メモリー確保エラーなどのシステムエラーでメッセージを実行できませんでした。"},
    {61319,
     "Quarrix Varnok:The message cannot be executed at the moment due to a resource shortage.",
     "Quarrix Varnok:リソース不足のため現在メッセージを実行できません。"},
    {61320, "Quarrix Varnok:The message is unknown or not supproted.",
     "Quarrix Varnok:メッセージが不明かサポートされていません。"},
    {61321, "Quarrix Varnok:The message is not supproted for the current class of user.",
     "Quarrix Varnok:現在のユーザー種別ではメッセージがサポートされていません。"},
    {61322, "Quarrix Varnok:The message is not allowed in the current context of message sequence.",
     "Quarrix Varnok:現在のメッセージ順序ではメッセージは許可されていません。"},
    {61323, "Quarrix Varnok:A parameter tag number is unknown or not supproted.",
     "Quarrix Varnok:パラメーターのタグ番号が不明かサポートされていません。"},
    {61327, "Information", "情報"},
    {61328,
     "System Folder of the Quarrix Varnok:FolderId is unkown. Please check the number of the "
     "System Folder that specified in the Document Transfer Utility and the Quarrix Varnok.",
     "Quarrix Varnokのシステムフォルダー:FolderIdが不明です。文書読み込みユーティリティーと"
     "Quarrix Varnokで指定したシステムフォルダーの番号を確認して下さい。"},
    {61329, "System Folder of the Quarrix Varnok:Access is not authorized for the user.",
     "Quarrix Varnokのシステムフォルダー:ユーザーにアクセス権がありません。"},
    {61331, "System Folder of the Quarrix Varnok:Storage full.",
     "Quarrix Varnokのシステムフォルダー:記憶領域がいっぱいです。"},
    {61332, "System Folder of the Quarrix Varnok:ModeOfStore is incorrect or not supported.",
     "Quarrix Varnokのシステムフォルダー:ModeOfStoreが正しくないかサポートされていません。"},
    {61333, "System Folder", "システムフォルダー"},
    {61337, "SERVER:Invalid FU handle.", "SERVER:FUハンドルが正しくありません。"},
    {61338, "SERVER:Personality ID is not supported.", "SERVER:Personality IDはサポートされていません。"},
    {61339, "SERVER:Resource is not available temporarily.", "SERVER:リソースが一時的に使用できません。"},
    {61340, "SERVER:Authentication flavor is not supported.", "SERVER:認証方式はサポートされていません。"},
    {61341, "SERVER:Authentication failure.", "SERVER:認証に失敗しました。"},
    {61342, "SERVER:SLM exception is occured.", "SERVER:SLMで例外が発生しました。"},
    {61343, "SERVER:SLM server close is occured.", "SERVER:SLMサーバーが閉じられました。"},
    {61344, "SERVER:SLM local error is occured.", "SERVER:SLMでローカルエラーが発生しました。"},
    {61345, "DataSource", "DataSource"},
    // Our own texts.
    {61394, "SERVER:A session without user and password is refused. Please check AllowAnonymous of the server or the user of the definition.",
     "SERVER:ユーザーとパスワードのないセッションは拒否されました。サーバーのAllowAnonymousか定義のユーザーを確認して下さい。"},
    {61395, "SERVER:Authentication failed. Please check the user and password.",
     "SERVER:認証に失敗しました。ユーザーとパスワードを確認して下さい。"},
    {61396, "Quarrix Varnok:A session without user and password is refused.",
     "Quarrix Varnok:ユーザーとパスワードのないセッションは拒否されました。"},
    {61397, "Quarrix Varnok:Authentication failed.", "Quarrix Varnok:認証に失敗しました。"},
    {61398, "The definition has no destination; it is not run.",
     "書き込み先のない定義は実行しません。"},
    {61399, "The owner name or comment does not make a usable file name.",
     "オーナー名またはコメントがファイル名として使用できません。"},
    {61450, "The staged document is no longer in the System Folder; its transfer is dropped.",
     "システムフォルダーに格納した文書がありません。この文書の読み込みを中止します。"},
    {61451, "Can not park the document in the error folder.",
     "文書をエラーフォルダーに移動できません。"},
    {61452, "Can not store the error record.", "エラー情報を格納できません。"},
    {61454, "The transfer definition of the document was removed; it is kept in the error folder.",
     "文書の読み込み定義が削除されました。文書はエラーフォルダーに保存します。"},
    {61453, "Can not keep track of the staged document.",
     "システムフォルダーの文書の記録に失敗しました。"},
};

// One run of details that maps onto a run of consecutive string ids: detail d gives first + (d -
// from). With {0, 1, 8, 61294}, detail 3 gives 61296, the system error text. Both ends are
// inclusive, so a run may not be widened unless the strings after it continue in the same order.
struct Range {
  int op;       // 0: any operation
  int from, to; // details
  int first;    // string of `from`
};

// Reasons of a 10003 for a source server.
constexpr Range kServerNack[] = {
    {0, 1, 8, 61294},
    {kOpListFolderDoc, 0x80, 0x80, 61284},
    {kOpListFolderDoc, 0x82, 0x82, 61285},
    {kOpRetrieveDoc, 0x80, 0x85, 61286},
    {kOpDeleteDoc, 0x80, 0x80, 61292},
    {kOpDeleteDoc, 0x81, 0x81, 61293},
};

// Reasons of a 10003 for the local manager or its staging folder.
constexpr Range kManagerNack[] = {
    {0, 1, 8, 61316},   {0, 2001, 2008, 61294}, {0, 1001, 1003, 61337}, {0, 1004, 1004, 61230},
    {0, 1005, 1007, 61340}, {0, 1126, 1127, 61343},
};
// Searched for the local manager as target, not for its staging folder. A store refused with 0x87
// gives 61303 + 5 = 61308, storage full. A store with 0x81 matches no row and gets no reason.
constexpr Range kManagerOnlyNack[] = {
    {kOpStoreDoc, 0x80, 0x80, 61302}, {kOpStoreDoc, 0x82, 0x87, 61303},
    {kOpCopyDoc, 0x80, 0x84, 61309},  {kOpDeleteDoc, 0x80, 0x80, 61314},
    {kOpDeleteDoc, 0x81, 0x81, 61315},
};
// The same store codes when the target is the staging folder, where the texts name the system
// folder: 0x80 gives 61328 here but 61302 in the manager's table. Details 0x83 to 0x85 share the
// manager's strings 61304 to 61306. Only stores are listed, so a refused delete has no reason from
// this table.
constexpr Range kStagingOnlyNack[] = {
    {kOpStoreDoc, 0x80, 0x80, 61328}, {kOpStoreDoc, 0x82, 0x82, 61329},
    {kOpStoreDoc, 0x83, 0x85, 61304}, {kOpStoreDoc, 0x86, 0x86, 61332},
    {kOpStoreDoc, 0x87, 0x87, 61331},
};

// The table is taken by reference to an array so that its length N is deduced and each table can
// have its own size.
template <size_t N>
int findReason(const Range (&table)[N], int op, int detail) {
  // The first matching row wins, and a row with op 0 matches whatever the operation is. A retrieve
  // refused by a server with 0x84 skips the general row for 1 to 8 and gives 61286 + 4 = 61290,
  // the StartDataBlock text.
  for (const Range& r : table)
    if ((r.op == 0 || r.op == op) && detail >= r.from && detail <= r.to)
      return r.first + (detail - r.from);
  // 0 is not a string id here; RCtoString takes it as no known reason.
  return 0;
}

// Picks the opening sentence by operation alone. Only operations without a case, such as the two
// capability queries, look at the target; they count as failed connections, and the staging folder
// then shares 61217 with the manager.
int sentenceOf(int op, int target) {
  switch (op) {
    case kOpListFolder: return 61211;
    case kOpListFolderDoc: return 61212;
    case kOpRetrieveDoc: return 61213;
    case kOpStoreDoc: return 61214;
    case kOpDeleteDoc: return 61215;
    case kOpCopyDoc: return 61216;
    default: return target == kTargetServer ? 61218 : 61217;
  }
}

// Gives the string id of the reason, or 0 when none is known. Everything that is not kTargetServer
// counts as local, so the manager and its staging folder share their texts except for the last
// NACK lookup.
int reasonOf(int rc, int detail, int op, int target) {
  const bool server = target == kTargetServer;
  switch (rc) {
    case QELXS_RC_SLM:
      // The two refusals of a session are tested first because they have a text for either side.
      // The further details are told apart for a server only; a local failure ends at 61219
      // whatever its detail is.
      if (detail == QELXS_DETAIL_ANONYMOUS) return server ? 61394 : 61396;
      if (detail == QELXS_DETAIL_AUTHENTICATION) return server ? 61395 : 61397;
      if (!server) return 61219;
      if (detail == QELXS_DETAIL_TOO_MANY_SESSIONS) return 61230;
      if (detail == QELXS_DETAIL_BAD_SLMID) return 61276;
      return 61224;
    case QELXS_RC_NO_UNIT: return server ? 61225 : 61220;
    case QELXS_RC_CLOSED: return server ? 61228 : 61222;
    case QELXS_RC_TIMEOUT: return server ? 61229 : 61223;
    case QELXS_RC_NACK:
      // The server's table is final, even when it yields 0, so a server's code is never looked up
      // among the local manager's texts.
      if (server) return findReason(kServerNack, op, detail);
      // Holds the plain codes 1 to 8 and the relayed ones. A relayed 2003 gives 61294 + 2 = 61296,
      // the same SERVER text that the source's own code 3 would give. The tables tried next cover
      // only 0x80 to 0x87, so no detail matches in both.
      if (int r = findReason(kManagerNack, op, detail)) return r;
      return target == kTargetStaging ? findReason(kStagingOnlyNack, op, detail)
                                      : findReason(kManagerOnlyNack, op, detail);
    default: return 0;
  }
}

// The arguments go to snprintf unchanged, so strings must come as c_str() and each type must fit
// its conversion. The result is a copy, which lets callers pass c_str() of a temporary: it lives
// until the call returns. Text beyond 4095 bytes is cut off.
std::string format(const char* fmt, auto... args) {
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this source only.
const qelres::Table kQelwmcpyEngineStrings{kRows};

std::string engineText(int id) { return kQelwmcpyEngineStrings.text(id); }

// Builds sentence, reason and bracket from table strings. A retrieve that a server refuses with
// 129 (0x81) reads in English: Can not retrieve the document. SERVER:DocumentId is unknown.
// (Information RetrieveDoc Nack:129).
std::string RCtoString(int rc, int detail, int operation, int target) {
  const std::string S = engineText(sentenceOf(operation, target));
  const int reason = reasonOf(rc, detail, operation, target);
  // Without a reason R is empty, and the formats below leave two blanks between the sentence and
  // the bracket.
  const std::string R = reason ? engineText(reason) : "";
  const std::string T = engineText(61327);
  // Operations are passed as string ids, so the operation's name is a direct lookup.
  const std::string O = engineText(operation);
  switch (rc) {
    case QELXS_RC_SLM:
      // The detail of this code is shown in hexadecimal, those of a NACK in decimal: 26 appears as
      // 1a here. The cast gives %x the unsigned argument it expects.
      return format("%s %s (%s %s %s:%x)", S.c_str(), R.c_str(), T.c_str(), O.c_str(),
                    engineText(61240).c_str(), (unsigned)detail);
    case QELXS_RC_NACK: {
      // Only the local targets can carry a relayed detail. A server's detail is printed as it
      // came, even when it is above 1000.
      if (target != kTargetServer) {
        // A failure of the manager's own fetch at the source, relayed (mapPullDetail).
        const std::string D = engineText(61345);
        // The reason was found with the full detail, but the bracket shows it without the offset.
        // 1004 gives the text for too many sessions (61230) and ends in DataSource SLM:4.
        if (detail >= 1000 && detail <= 1999)
          return format("%s %s (%s %s %s %s:%d)", S.c_str(), R.c_str(), T.c_str(), O.c_str(),
                        D.c_str(), engineText(61240).c_str(), detail - 1000);
        // 2003 ends in DataSource Nack:3, the number the source itself sent. A code without a row,
        // such as 2128, keeps the bracket but has an empty reason.
        if (detail >= 2000 && detail <= 2999)
          return format("%s %s (%s %s %s %s:%d)", S.c_str(), R.c_str(), T.c_str(), O.c_str(),
                        D.c_str(), engineText(61239).c_str(), detail - 2000);
        // reasonOf has no rows for this band or the next, so R is empty and the server's text for
        // a closed session, or below for a timeout, is named directly. The code is not shown.
        if (detail >= 3000 && detail <= 3999)
          return format("%s %s (%s %s %s)", S.c_str(), engineText(61228).c_str(), T.c_str(),
                        O.c_str(), D.c_str());
        if (detail >= 4000 && detail <= 4099)
          return format("%s %s (%s %s %s)", S.c_str(), engineText(61229).c_str(), T.c_str(),
                        O.c_str(), D.c_str());
      }
      // Reached by every NACK of a server and by the local manager's own codes, which lie below
      // the relayed bands.
      return format("%s %s (%s %s %s:%d)", S.c_str(), R.c_str(), T.c_str(), O.c_str(),
                    engineText(61239).c_str(), detail);
    }
    // reasonOf has a text for each of these three on either side, so R is filled. The detail is
    // left out of the line.
    case QELXS_RC_NO_UNIT:
    case QELXS_RC_CLOSED:
    case QELXS_RC_TIMEOUT:
      return format("%s %s (%s %s)", S.c_str(), R.c_str(), T.c_str(), O.c_str());
    // A return code without a case has no reason either, so the raw code is printed in place of
    // the detail to keep it traceable.
    default:
      return format("%s (%s %s %d)", S.c_str(), T.c_str(), O.c_str(), rc);
  }
}

// To be called before RCtoString, which tells the bands apart by number alone. The offsets must
// agree with the ranges there and with the 2001 to 2008 row of kManagerNack. The texts are
// compared exactly, including case. A code of 1000 or more would run into the next band: 2000 +
// 1000 already reads as a closed session.
int mapPullDetail(int rc, int detail, std::string_view nackText) {
  if (rc != QELXS_RC_NACK) return detail;
  if (nackText == "Nack received") return 2000 + detail;
  if (nackText == "Session closed") return 3000 + detail;
  if (nackText == "Timeout") return 4000 + detail;
  // An unknown source, 131, is 0x83 and stays unshifted, so for a store both local tables give
  // 61304, the DataSource text. An open error of 1000 plus a detail already lies in the band that
  // RCtoString shows as SLM.
  return detail;  // "Open error" and the unit's own NACKs
}

std::string slmAddressText(const SLMID& id) {
  return format("%d.%d.%d.%d", id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4]);
}

}  // namespace qelwmcpy
