// A generated corpus of Japanese business text with personal information
// sprinkled at a realistic rate: letters, minutes and order mails with a
// signature (full name, address, telephone, mail address) every few paragraphs,
// an occasional card number, account or confidentiality wording. Two denser
// kinds stand for the files this program exists to find: a customer export
// (short records in running text, a finding every few hundred bytes) and an
// address book (one record per line: name, address, telephone, mail).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "rules/dictionary_tables.h"

namespace kensora::bench {

enum class CorpusKind { Business, Dense, AddressBook };

class CorpusGenerator {
 public:
  CorpusGenerator(const rules::DictionaryTables& t, uint32_t seed,
                  CorpusKind kind = CorpusKind::Business)
      : t_(t), rng_(seed), kind_(kind) {
    for (auto& g : t.givenNames) {
      given_.push_back(g);
      if (given_.size() >= 300) break;
    }
    if (given_.empty()) given_.push_back("太郎");
  }

  // About `bytes` bytes of UTF-8 text.
  std::string Text(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
      switch (kind_) {
        case CorpusKind::Business: out += Paragraph(); break;
        case CorpusKind::Dense: out += DenseRecord(); break;
        case CorpusKind::AddressBook: out += AddressLine(); break;
      }
    }
    return out;
  }

 private:
  int U(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(U(0, static_cast<int>(v.size()) - 1))]; }
  std::string N(int lo, int hi) { return std::to_string(U(lo, hi)); }
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + U(0, 9)));
    return s;
  }

  std::string Surname() {
    // Common names far more often than rare ones.
    const int limit = static_cast<int>(std::min<std::size_t>(t_.surnames.size(), U(0, 3) == 0 ? 5000 : 300));
    return limit > 0 ? t_.surnames[static_cast<std::size_t>(U(0, limit - 1))].text : "山田";
  }
  std::string FullName() { return Surname() + (U(0, 1) ? "　" : "") + Pick(given_); }
  std::string Address() {
    const int limit = static_cast<int>(std::min<std::size_t>(t_.municipalities.size(), 1500));
    std::string m = limit > 0 ? t_.municipalities[static_cast<std::size_t>(U(0, limit - 1))].text : "横浜市";
    return m + Pick(std::vector<std::string>{"本町", "中央", "栄町", "緑が丘", "旭町"}) + N(1, 9) + "丁目" +
           N(1, 30) + "番" + N(1, 20) + "号";
  }
  std::string Tel() {
    return Pick(std::vector<std::string>{"03", "06", "045", "052", "090", "080"}) + "-" + Digits(4) + "-" +
           Digits(4);
  }
  std::string Mail() {
    return Pick(std::vector<std::string>{"t.yamada", "sales", "info", "k-sato", "office"}) + "@" +
           Pick(std::vector<std::string>{"example.co.jp", "corp.example.jp", "mail.example.com"});
  }
  std::string Card() {
    std::string n = "4" + Digits(14);
    int sum = 0;
    for (int i = static_cast<int>(n.size()) - 1, k = 0; i >= 0; --i, ++k) {
      int d = n[static_cast<std::size_t>(i)] - '0';
      if (k % 2 == 0) { d *= 2; if (d > 9) d -= 9; }
      sum += d;
    }
    n.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
    return n.substr(0, 4) + "-" + n.substr(4, 4) + "-" + n.substr(8, 4) + "-" + n.substr(12);
  }

  std::string Sentence() {
    static const std::vector<std::string> plain = {
        "いつもお世話になっております。", "下記の通りご案内申し上げます。",
        "ご検討のほどよろしくお願いいたします。", "見積書を添付いたしましたのでご確認ください。",
        "本件につきましては、来週の定例会議にて改めてご報告いたします。",
        "納期は当初の予定通り来月末となります。", "仕様変更に伴い、費用の再見積もりが必要です。",
        "先日はお忙しいところお時間をいただき、誠にありがとうございました。",
        "議事録を共有いたしますので、修正点があればご指摘ください。",
        "システム移行作業は土曜日の夜間に実施する予定です。",
        "売上高は前年同期比で一二パーセント増加しました。",
        "新製品の発売日は四月一日に決定いたしました。",
        "Please find the attached quotation for your review.",
        "在庫数量は倉庫管理システムの最新値を参照してください。"};
    switch (U(0, 24)) {
      case 0: return "担当：" + FullName() + "（" + Tel() + "）\r\n";
      case 1: return "送付先：〒" + Digits(3) + "-" + Digits(4) + " " + Address() + "\r\n";
      case 2: return "ご不明な点は" + Mail() + "までご連絡ください。";
      case 3: return Surname() + "様より、" + N(1, 12) + "月" + N(1, 28) + "日付でご依頼をいただきました。";
      case 4: return "会議は" + N(1, 12) + "月" + N(1, 28) + "日" + N(9, 17) + "時より本社" + N(2, 9) +
                     "階会議室にて開催いたします。";
      case 5: return "注文番号" + Digits(8) + "、金額" + N(1000, 999999) + "円。";
      default: break;
    }
    if (U(0, 400) == 0) return "お支払いカード：" + Card() + "\r\n";
    if (U(0, 150) == 0) return Pick(std::vector<std::string>{"振込先口座番号：普通 " + Digits(7) + "。",
                                                            "本資料は社外秘です。", "パスワードは別途お送りします。",
                                                            "個人情報の取り扱いにご注意ください。"});
    return Pick(plain);
  }

  // A customer export: a short record of free text with a name, an address, a
  // telephone number and a mail address, now and then a card or an account.
  std::string DenseRecord() {
    std::string r = "顧客番号" + Digits(6) + "　" + FullName() + "様（" + Tel() + "）\r\n";
    r += "住所：" + Address() + "　連絡先：" + Mail() + "\r\n";
    for (int i = U(1, 4); i > 0; --i) r += Sentence();
    if (U(0, 40) == 0) r += "カード番号：" + Card() + "\r\n";
    if (U(0, 40) == 0) r += "振込先口座番号：普通 " + Digits(7) + "\r\n";
    return r + "\r\n";
  }

  // One line of an address book exported from a database.
  std::string AddressLine() {
    return FullName() + "," + Address() + "," + Tel() + "," + Mail() + "\r\n";
  }

  std::string Paragraph() {
    std::string p;
    const int n = U(2, 6);
    for (int i = 0; i < n; ++i) p += Sentence();
    return p + "\r\n";
  }

  const rules::DictionaryTables& t_;
  std::mt19937 rng_;
  CorpusKind kind_;
  std::vector<std::string> given_;
};

}  // namespace kensora::bench
