// CreateReportMail of the main window's results section.
#include "results/report_mail.h"

#include "results/date_time.h"
#include "results/log_info.h"
#include "results/self_verify.h"
#include "text/block_decode.h"

namespace kensora::results {

std::string EncodeMailPart(std::string_view text) {
  const std::string encoded = text::GetMailEncodeText(text);
  std::string out;
  out.reserve(encoded.size());
  // CR, LF and '#' are the only characters replaced here, e.g. a line end "\r\n" becomes "%0D%0A";
  // everything else is copied as the mail encoding left it.
  for (char c : encoded) {
    switch (c) {
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      case '#': out += "%23"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ReportMailSubject(const SystemSettings& settings) {
  return "KENSORA【個人情報検索結果】" + settings.USERNAME + " " + settings.STAFFID;
}

std::string ReportMailBody(const ResultsGrid& grid, const SystemSettings& st,
                           std::string_view computerName, std::string_view lastReportPath) {
  const LogInfo info = GetLogInfo(grid);
  const SelfVerification verify = ReadSelfVerification(grid);
  // When the log info has no start time, the date line is left blank rather than failing.
  const std::string when = info.start ? FormatGridDate(*info.start) : std::string();
  // Each empty string becomes a blank line of the body.
  const std::string lines[] = {
      st.REPORTSENDNAME + "　様",
      "",
      "",
      "【個人情報検索】を下記の通り実施しましたのでご報告いたします。",
      "",
      "　保存場所： " + std::string(lastReportPath),
      "",
      "【利用者情報】",
      "　利用者名： " + st.USERNAME,
      "　法人名　： " + st.CORPORATIONNAME,
      "　所属部署： " + st.POSTNAME,
      "　社員番号： " + st.STAFFID,
      "",
      "【端末情報】",
      "　端末名　： " + std::string(computerName),
      "　端末説明： " + st.PCCAPTION,
      "　管理番号： " + st.PCNUMBER,
      "",
      "【検索情報】",
      "　検索処理ID　： " + info.searchId,
      "　検索処理日時： " + when,
      "",
      "【自己検証】",
      "　検証内容　： " + verify.reason,
      "　検証日　　： " + verify.date,
      "",
  };
  std::string body;
  // Every line, including the last empty one, gets CR LF, so the body ends with the verification
  // date line followed by a blank line.
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

std::string CreateReportMail(const ResultsGrid& grid, const SystemSettings& settings,
                             std::string_view computerName, std::string_view lastReportPath) {
  // The recipient, subject and body are each encoded separately before being joined with the
  // link's fixed separators.
  return "mailto:" + EncodeMailPart(settings.REPORTSENDMAIL) + "?subject=" +
         EncodeMailPart(ReportMailSubject(settings)) + "&body=" +
         EncodeMailPart(ReportMailBody(grid, settings, computerName, lastReportPath));
}

}  // namespace kensora::results
