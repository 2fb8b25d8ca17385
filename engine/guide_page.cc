// The guide's page (engine/guide_page.hpp): fixed texts about the window,
// then the definitions of figure_notes(), escaped as every text of a page
// is, under the same policy as the built-in report page.
#include "engine/guide_page.hpp"

#include <string>
#include <string_view>

#include "engine/figure_notes.hpp"
#include "engine/standalone_page.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

// Builds one HTML page in memory by joining strings in document order: the opening, kHead, a
// heading and notes for each section of figure_notes(), then kFoot. kHead goes in unescaped, so
// it's written as finished markup, and a closing parenthesis followed by a double quote would end
// the raw literal early. The link targets #buttons, #reports, #settings and #figures have to match
// the h2 ids. Limits such as 0.01 to 100 for the multiplier are plain text here and change only by
// hand. The 1,048,575 rows are an Excel sheet's 1,048,576 less one.
constexpr std::string_view kHead = R"(<style>
body {
  font-family: "Yu Gothic UI", "Yu Gothic", YuGothic, Meiryo, "Hiragino Sans", "Hiragino Kaku Gothic ProN",
    "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", sans-serif;
  color: #1d232a; background: #ffffff; margin: 24px auto; padding: 0 16px; max-width: 960px;
  font-size: 15px; line-height: 1.7;
}
h1 { font-size: 24px; border-bottom: 2px solid #1f5fbf; padding-bottom: 6px; }
h2 { font-size: 19px; color: #1f5fbf; margin-top: 32px; }
h3 { font-size: 16px; margin: 22px 0 4px; }
nav ol { margin: 0; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { padding: 4px 10px; border-bottom: 1px solid #e3e7ec; text-align: left; vertical-align: top; }
th { background: #f2f5f8; white-space: nowrap; font-weight: 600; }
dl.figures dt { font-weight: 600; margin-top: 10px; }
dl.figures dd { margin: 2px 0 0 1.5em; }
kbd { border: 1px solid #c3c9d0; border-radius: 3px; padding: 0 4px; background: #f7f9fb; font-family: inherit; }
@media print { body { margin: 0; max-width: none; font-size: 10pt; } h2, h3 { break-after: avoid; } }
</style>
</head>
<body>
<h1>Tallyfold 使い方</h1>
<p>Tallyfold は、MT4・MT5 のレポート（バックテストのレポート、口座明細、MT5 の取引履歴）を読み込み、
取引を 1 つの CSV ファイルにまとめたり、まとめた成績を 1 つの合算レポートや、型付きの 1 つの Excel ブックにしたりします。
レポートのファイルは読むだけで、書き換えることはありません。</p>
<nav><ol>
<li><a href="#buttons">ボタンとキー</a></li>
<li><a href="#reports">レポートの指定</a></li>
<li><a href="#settings">レポート設定</a></li>
<li><a href="#figures">合算レポートの数値</a></li>
</ol></nav>

<h2 id="buttons">ボタンとキー</h2>
<table>
<tr><th>参照…</th><td>ファイルを選ぶ画面を開きます。複数のレポートをまとめて選べます。選んだファイルがレポート欄に 1 行に 1 つずつ入ります。</td></tr>
<tr><th>名前を付けて保存…</th><td>出力するファイルの名前と場所を選びます。出力ファイル名の欄に直接入力してもかまいません。フォルダーを含まない名前は、プログラムのフォルダーに書き出します。</td></tr>
<tr><th>CSV出力（<kbd>Enter</kbd>）</th><td>レポートの取引の行を、読み込んだまま 1 つの CSV ファイル（UTF-8、Excel でそのまま開けます）に書き出し、開きます。名前の拡張子は「.csv」になります。レポート設定は使いません。</td></tr>
<tr><th>合算レポート(R)（<kbd>Alt</kbd>+<kbd>R</kbd>）</th><td>レポートの取引をまとめた成績のページを、出力ファイル名の拡張子を「.html」にして書き出し、ブラウザーで開きます。レポート設定（倍率・通貨・時間帯など）はここで使います。終わると、通貨ごとの件数、純損益、モンテカルロの95%ドローダウンを表示します。</td></tr>
<tr><th>Excel出力(E)（<kbd>Alt</kbd>+<kbd>E</kbd>）</th><td>レポートの取引を型付きの Excel ブック（.xlsx）にして、出力ファイル名の拡張子を「.xlsx」にして書き出し、開きます。シートは「取引」（重複を除いた取引を決済順に 1 行ずつ：レポート、通貨、日時は日付として、金額・価格・数量は数値として）、「明細」（CSV出力と同じ行を、数値と日時を型付きで）、「統計」（合算レポートの統計、レポート別、月別損益、相関、リスク指標、モンテカルロ、同時保有）。1 枚のシートに入りきらない行（1,048,575 行を超える分）は「取引 (2)」のように続きのシートに入ります。レポート設定はここでも使います。</td></tr>
<tr><th>レポート設定(S)（<kbd>Alt</kbd>+<kbd>S</kbd>）</th><td>レポート欄のレポートを読み込み、レポートごとの通貨・倍率・時間帯と、合算レポートと Excel ブックの設定を変える画面を開きます（<a href="#settings">レポート設定</a>）。</td></tr>
<tr><th>使い方（<kbd>F1</kbd>）</th><td>この説明をブラウザーで開きます。</td></tr>
<tr><th>終了</th><td>プログラムを閉じます。</td></tr>
</table>
<p>書き出しや読み込みの間は、進み具合を表示する小さな画面が出ます。「中止」を押すと止まり、書き出し先にあったファイルはそのまま残ります。書き出しは 1 度に 1 つだけです。</p>

<h2 id="reports">レポートの指定</h2>
<ul>
<li><strong>選ぶ</strong>：「参照…」でファイルを選びます（HTML のレポートと、MT5 の Excel ファイル「.xlsx」）。</li>
<li><strong>ドロップする</strong>：エクスプローラーなどからファイルをウィンドウにドラッグ＆ドロップすると、レポート欄の最後に加わります。</li>
<li><strong>貼り付ける・入力する</strong>：パスをレポート欄に貼り付けるか入力します。1 行に 1 つのほか、「,」「;」「|」で区切った一覧や「"」で囲んだパスも読めます。貼り付けた一覧は 1 行に 1 つに整えます。入力中の文字はそのままです。</li>
<li>存在しないパスの行は使いません。同じファイルを 2 度指定しても 1 度だけ読みます。複数のレポートで同じ取引は 1 度だけ数えます。</li>
<li>通貨の違うレポートの金額は足さず、通貨ごとにまとめます。通貨を記載しないレポート（MT4 のバックテスト）は「通貨不明」になります。レポート設定で通貨を指定できます。</li>
</ul>

<h2 id="settings">レポート設定</h2>
<p>「レポート設定(S)」で開く画面では、レポートごとの設定を表で、合算レポート全体の設定を表の下で変えます。
設定はウィンドウを閉じるまで、レポートのパスごとに残ります（一度外して戻したレポートも同じ設定です）。
「OK」で確定し、「キャンセル」（<kbd>Esc</kbd>）で変更を捨てます。レポートのファイルは変わりません。</p>
<table>
<tr><th>ファイル・種類</th><td>ファイル名と、口座明細・MT4テスター・MT5履歴・MT5テスターの別。</td></tr>
<tr><th>EA / 通貨ペア / 時間足・口座</th><td>バックテストの EA・通貨ペア・時間足、口座明細と MT5 履歴の口座番号。</td></tr>
<tr><th>取引数</th><td>レポートの取引の数。</td></tr>
<tr><th>通貨</th><td>そのレポートの口座通貨（英数字 1〜16 文字）。空欄ならレポートの記載どおり。</td></tr>
<tr><th>倍率</th><td>ロット倍率 k（0.01〜100）。取引のロット・損益・手数料・スワップ・税金に k を掛けてから計算します（価格はそのまま）。</td></tr>
<tr><th>時間帯</th><td>レポートの時刻の時間帯：「そのまま」（表示の時間帯で書かれているものとみなす）、UTC+H / UTC−H、「NYクローズ」（ニューヨークの夏時間中は UTC+3、それ以外は UTC+2）、JST（UTC+9）。</td></tr>
<tr><th>表示する時間帯</th><td>合算レポートの時刻の時間帯。「そのまま」なら時刻を動かしません。指定すると、時間帯を設定したレポートの時刻をその時間帯に直してからまとめます。</td></tr>
<tr><th>開始資金</th><td>通貨グループの初期証拠金：各レポートの合計（既定）、最大、平均、または指定した金額。</td></tr>
<tr><th>モンテカルロ</th><td>試行回数（1〜100,000、既定 1,000）、除外確率（0 以上 1 未満、既定 0）、シード（同じシードなら同じ結果）、破産水準（空欄なら開始資金の半分）。</td></tr>
</table>

<h2 id="figures">合算レポートの数値</h2>
<p>合算レポートに出る数値と、その計算方法です。各表の下にも同じ説明があります。</p>
)";

// Closes the body that kHead opens, then the html element, so it has to be the last piece added.
constexpr std::string_view kFoot = R"(</body>
</html>
)";

}  // namespace

// The pieces balance only together and in this order: kHead closes a head it doesn't open, and
// opens a body that kFoot closes. With no sections from figure_notes() the page would still be
// complete, ending after the introduction to the figures.
std::string build_guide_page() {
  // The head has to be still open where this text ends, because kHead begins with a style element
  // and closes the head itself. The argument repeats the wording of the h1 in kHead, so a change
  // of title touches both places.
  std::string page = page_opening("Tallyfold 使い方");
  page += kHead;
  // kHead ends just after the h2 and introduction for the figures, so each section gets an h3 and
  // sits one level below it, in the order figure_notes() gives.
  for (const NoteSection& section : figure_notes()) {
    page += "<h3>";
    // Unlike the tags around it, the title is plain text: an ampersand or less-than sign in it
    // would be read as markup if it were added with +=.
    append_html_escaped(page, section.title);
    page += "</h3>\n";
    // The name "figures" has to match the dl.figures selectors in kHead, or the notes lose their
    // bold terms and indent. The h2 id of the same spelling is separate and serves the links.
    append_notes_html(page, section, "figures", "\n");
    page += "\n";
  }
  page += kFoot;
  return page;
}

}  // namespace tallyfold::engine
