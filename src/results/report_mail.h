// The report mail ("報告メール作成", CreateReportMail): a mailto link to the reporting
// address with the operator's, terminal's and search's data and the self-verification.
#pragma once

#include <string>
#include <string_view>

#include "app/system_settings.h"
#include "results/results_grid.h"

namespace kensora::results {

// The mail body's lines joined with CR LF (before encoding).
std::string ReportMailBody(const ResultsGrid& grid, const SystemSettings& settings,
                           std::string_view computerName, std::string_view lastReportPath);
std::string ReportMailSubject(const SystemSettings& settings);

// "mailto:" + recipient + "?subject=" + subject + "&body=" + body, each part encoded on
// its own before joining, so characters of the user's settings cannot split the link.
std::string CreateReportMail(const ResultsGrid& grid, const SystemSettings& settings,
                             std::string_view computerName, std::string_view lastReportPath);

// One part of the link: the mail encoding of the text, then line-break halves and "#"
// (which would end the link's query) percent-encoded as well.
std::string EncodeMailPart(std::string_view text);

}  // namespace kensora::results
