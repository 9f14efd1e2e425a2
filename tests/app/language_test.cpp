// The windows in English and in Chinese: every text is in the chosen
// language (the Chinese word for word as the forms have it), the title the
// desktop shows is the caption, and every text fits its control, measured
// with the metrics of the font it is drawn in.
#include "AppTest.h"
#include "AppWindows.h"

#include "app/Language.h"
#include "app/SpinEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <stdexcept>
#include <string>

namespace lanternix::testing {
namespace {

class WindowLanguageTest : public ::testing::Test {
protected:
    void TearDown() override { UseLanguage(TLanguage::Chinese); }
    WorkHome home;
};

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000) return true;
    return false;
}

// The room a control's text needs beside the text itself.
int Chrome(const QWidget* control) {
    const QStyle* style = control->style();
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control);
    if (qobject_cast<const QPushButton*>(control)) return 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
    return 0;
}

QString ShownText(const QWidget* control) {
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    return {};
}

// Every control with a text: the text fits, and is in the language given.
void CheckTexts(QWidget* window, TLanguage language) {
    int checked = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        QString text = ShownText(control);
        text.remove(u'&');
        if (text.isEmpty()) continue;
        ++checked;
        SCOPED_TRACE(control->objectName().toStdString() + ": " + text.toStdString());
        const int needed = QFontMetrics(control->font()).horizontalAdvance(text) + Chrome(control);
        EXPECT_LE(needed, control->width());
        if (language == TLanguage::English) {
            EXPECT_FALSE(HasChinese(text));
        }
        // Nor does the text run into a neighbour (the labels are drawn from
        // their left edge).
        const QRect drawn(control->pos(), QSize(needed, control->height()));
        for (QWidget* other : control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const bool input = qobject_cast<QAbstractButton*>(other) || qobject_cast<QLabel*>(other) ||
                               qobject_cast<TAdvSpinEdit*>(other);
            if (other != control && input && other->isVisibleTo(control->parentWidget())) {
                EXPECT_FALSE(drawn.intersects(other->geometry())) << other->objectName().toStdString();
            }
        }
    }
    EXPECT_GT(checked, 20);
}

TEST_F(WindowLanguageTest, EnglishWindowSpeaksEnglishAndEveryTextFits) {
    UseLanguage(TLanguage::English);
    Windows w;
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Lanternix - version 1.2"));
    EXPECT_EQ(w.preview.windowTitle(), QStringLiteral("Lanternix - Preview"));
    EXPECT_EQ(w.get<QPushButton>("StartButton")->text(), QStringLiteral("Start"));
    EXPECT_EQ(w.get<QPushButton>("suiButton1")->text(), QStringLiteral("Visit Help Page"));
    EXPECT_EQ(w.get<QPushButton>("suiButton17")->text(), QStringLiteral("Online Support Forum"));
    EXPECT_EQ(w.form.Dialogs().SaveDialogJPG.FileName, QStringLiteral("WebPage"));
    // Every panel, the hidden ones too.
    CheckTexts(&w.form, TLanguage::English);
    // The pictures with words come from the English set; the help page is
    // the English one.
    EXPECT_TRUE(LocalizedDataFile(QStringLiteral("banner.jpg")).endsWith(QStringLiteral("/en/banner.jpg")));
    EXPECT_TRUE(TForm1::HelpPage().toLocalFile().endsWith(QStringLiteral("/help-en.html")));
}

TEST_F(WindowLanguageTest, ChineseWindowKeepsItsTextsWordForWordAndEveryTextFits) {
    UseLanguage(TLanguage::Chinese);
    Windows w;
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Lanternix - 版本 1.2"));
    EXPECT_EQ(w.preview.windowTitle(), QStringLiteral("Lanternix - 预览"));
    const std::pair<const char*, const char*> texts[] = {
        {"StartButton", "开始"},       {"suiButton2", "预览图片"},   {"suiButton4", "另存为 JPG"},
        {"suiButton9", "创建缩略图"},  {"suiButton7", "开始新页面"}, {"suiButton8", "退出"},
        {"suiButton17", "在线支持论坛"}, {"suiButton1", "访问 帮助页面"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(w.get<QAbstractButton>(name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(w.form.Dialogs().SaveDialogJPG.FileName, QStringLiteral("网页"));
    CheckTexts(&w.form, TLanguage::Chinese);
    EXPECT_TRUE(LocalizedDataFile(QStringLiteral("banner.jpg")).endsWith(QStringLiteral("/data/banner.jpg")));
    EXPECT_TRUE(TForm1::HelpPage().toLocalFile().endsWith(QStringLiteral("/help.html")));
}

// A message raised below in Chinese reaches the English error box in
// English, with the file name it carries.
TEST_F(WindowLanguageTest, ErrorBoxWordsMessagesInTheWindowsLanguage) {
    UseLanguage(TLanguage::English);
    ErrorCatcher errors;
    Windows w;
    Guarded([] { throw std::runtime_error("无法打开文件 \"/x/wb.bmp\". No such file or directory"); });
    ASSERT_FALSE(errors.messages.isEmpty());
    EXPECT_EQ(errors.messages.last(), QStringLiteral("Cannot open file \"/x/wb.bmp\". No such file or directory"));
}

} // namespace
} // namespace lanternix::testing
