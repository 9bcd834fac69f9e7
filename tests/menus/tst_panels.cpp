// The control panel below the live picture and the information panel beside it: widget tree,
// object names, fixed sizes, layout order, the look of every button state (each image a real
// resource), the two animations at rest. Offscreen, no camera attached.
#include "menuprobe.h"

#include "animationlabel.h"

using namespace MenuProbe;

namespace {

// What a layout holds, item by item: a widget's object name, "stretch" or "space N".
QStringList layoutItems(QLayout *layout)
{
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // widget() is null for spacers and nested layouts, so the test falls through to
        // spacerItem(). The list follows item order, which lets callers compare a whole layout in
        // one step.
        if (QWidget *w = item->widget()) {
            items.append(w->objectName());
        } else if (QSpacerItem *spacer = item->spacerItem()) {
            // The direction enum starts with LeftToRight and RightToLeft, so "<= RightToLeft"
            // means a horizontal box. A layout that is not a QBoxLayout fails the cast and is
            // measured vertically.
            const bool horizontal = qobject_cast<QBoxLayout *>(layout)
                && qobject_cast<QBoxLayout *>(layout)->direction() <= QBoxLayout::RightToLeft;
            const QSizePolicy::Policy policy = horizontal ? spacer->sizePolicy().horizontalPolicy()
                                                          : spacer->sizePolicy().verticalPolicy();
            // Only the policy along the layout's own axis tells the two spacers apart:
            // addStretch() gives an expanding one, addSpacing() a fixed one. A fixed spacer 10 px
            // wide in a horizontal box becomes "space 10".
            if (policy & QSizePolicy::ExpandFlag)
                items.append(QStringLiteral("stretch"));
            else
                items.append(QStringLiteral("space %1")
                                 .arg(horizontal ? spacer->sizeHint().width()
                                                 : spacer->sizeHint().height()));
        } else {
            // A nested layout lands here. The "?" makes the caller's comparison fail with a
            // visible entry instead of silently shortening the list.
            items.append(QStringLiteral("?"));
        }
    }
    return items;
}

// The tables below hold bare file names. This prefix turns them into the resource path that the
// control panel's style sheets use.
QString controlImage(const QString &file)
{
    return QStringLiteral(":/res/ControlPanel/") + file;
}

QString informationImage(const QString &file)
{
    return QStringLiteral(":/res/InformationPanel/") + file;
}

// Gives the exact text expected as a background-image value, without quotes around the path:
// "url(:/res/ControlPanel/x.png)".
QString urlOf(const QString &path)
{
    return QStringLiteral("url(") + path + QLatin1Char(')');
}

// Button states and the image each shows; an empty image means the rule must be absent.
struct Look
{
    // The data tables fill this struct by position, so the order of the fields matters: first the
    // three unchecked images, then the three checked ones. Swapping two fields would still compile
    // but test the wrong state.
    QString normal, hover, disabled, checkedNormal, checkedHover, checkedDisabled;
};

} // namespace

// Lets a Look travel through QTest::addColumn and QFETCH, which store values as meta types. It
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Look)

class TestPanels : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase first and cleanupTestCase last, with the tests between them in the
    // order declared here. A slot ending in _data supplies the rows for the test of the same name
    // and is not a test itself.
    void initTestCase();
    void cleanupTestCase();
    void styleSheetsParse();
    void everyStyleImageExists();

    void controlWidgets_data();
    void controlWidgets();
    void controlLayouts();
    void controlButtonLooks_data();
    void controlButtonLooks();
    void volumeLooks();
    void recordingAnimationAtRest();
    void levelMeterRestsOnFirstFrame();
    void minimumWidthKeepsFixedSizes();

    void informationLayout();
    void informationHeader();
    void informationButtonLooks_data();
    void informationButtonLooks();
    void informationGrid_data();
    void informationGrid();

private:
    // One window serves all the tests, built in initTestCase. A test that changes it has to put it
    // back, as the resize and the recording animation tests do, or the tests after it start from a
    // different state.
    MainWindow *window = nullptr;
    QStringList parseWarnings;
};

// The warnings object is created before the window, so that it exists while style sheets are set
// and parsed. It is local to this function, so its result is kept in parseWarnings for
// styleSheetsParse to judge.
void TestPanels::initTestCase()
{
    useProgramSettings();
    const StyleSheetWarnings warnings;
    window = new MainWindow;
    // Wide enough that minimumWidthKeepsFixedSizes can later shrink the window; that test waits
    // for a width below this one.
    window->resize(1400, 800);
    window->show();
    // The geometry checks need a window that has been shown and laid out. If this fails, Qt Test
    // runs none of the test functions.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Polish everything, so every style sheet has been parsed.
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    // Showing the window does not polish widgets that stay hidden, such as the recording animation
    // label, so each descendant is polished by hand.
    for (QWidget *w : all)
        w->ensurePolished();
    QCoreApplication::processEvents();
    parseWarnings = warnings.warnings();
}

void TestPanels::cleanupTestCase()
{
    // The window was created without a parent, so the test has to delete it. If initTestCase
    // stopped before creating it, the pointer is still null and the delete does nothing.
    delete window;
}

// Does no parsing of its own: it reports what was collected while initTestCase built and polished
// the window, with one warning per line in the failure text.
void TestPanels::styleSheetsParse()
{
    QVERIFY2(parseWarnings.isEmpty(), qPrintable(parseWarnings.join(QLatin1Char('\n'))));
}

void TestPanels::everyStyleImageExists()
{
    int urls = 0;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // Reads the sheet set on the widget itself, so a missing image is reported under the name
        // of the widget that asks for it.
        const QStringList paths = styleSheetUrls(w->styleSheet());
        for (const QString &path : paths) {
            ++urls;
            QVERIFY2(path.startsWith(QLatin1String(":/res/")), qPrintable(path));
            QVERIFY2(QFile::exists(path),
                     qPrintable(w->objectName() + QStringLiteral(": ") + path));
            // A file can exist and still not decode as an image; QPixmap is null in that case.
            // This catches a damaged or wrongly typed resource that the exists check lets through.
            QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
        }
    }
    // Both panels carry images: the six control buttons, the volume frame, the two headers.
    QVERIFY(urls >= 40);
}

// Each row gives one widget's expected identity and fixed size. The text and checkable columns are
// read for push buttons only, so the values in the frame and slider rows are placeholders.
void TestPanels::controlWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checkable");

    const QString panel = QStringLiteral("ControlPanelFrame");
    const QString volume = QStringLiteral("VolumeControlFrame");
    QTest::newRow("resolution") << "ResolutionSetupButton"
                                << "QPushButton" << panel << QSize(111, 40) << "Resolution"
                                << false;
    QTest::newRow("rotation") << "RotationSetupButton"
                              << "QPushButton" << panel << QSize(107, 40) << "Rotation" << false;
    QTest::newRow("snapshot") << "ImageCaptureButton"
                              << "QPushButton" << panel << QSize(80, 50) << "" << false;
    // Record and mute are the two checkable buttons here, and the same two get checked images in
    // controlButtonLooks_data. The two tables have to change together.
    QTest::newRow("record") << "VideoCaptureButton"
                            << "QPushButton" << panel << QSize(80, 50) << "" << true;
    QTest::newRow("volume frame") << "VolumeControlFrame"
                                  << "QFrame" << panel << QSize(120, 40) << "" << false;
    QTest::newRow("volume slider") << "VolumeControlSlider"
                                   << "QSlider" << volume << QSize(60, 40) << "" << false;
    QTest::newRow("mute") << "VolumeLevelButton"
                          << "QPushButton" << volume << QSize(40, 40) << "" << true;
    QTest::newRow("live") << "LiveSetupButton"
                          << "QPushButton" << panel << QSize(69, 40) << "Live" << false;
}

void TestPanels::controlWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QFETCH(bool, checkable);

    const QList<QWidget *> found = window->findChildren<QWidget *>(name);
    // Exactly one match matters because the other tests look widgets up by name and the style
    // sheets select by "#name"; a second widget with that name would make both ambiguous.
    QCOMPARE(found.size(), 1);
    QWidget *w = found.constFirst();
    // className() names the most derived class that has its own meta object, so a subclass
    // declared with Q_OBJECT would fail here even though a qobject_cast to the base would succeed.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // Equal minimum and maximum make the size fixed; the third comparison shows that the layout
    // really gave the widget that size.
    QCOMPARE(w->minimumSize(), size);
    QCOMPARE(w->maximumSize(), size);
    QCOMPARE(w->size(), size);
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        QCOMPARE(button->text(), text);
        QVERIFY(button->isFlat());
        QCOMPARE(button->isCheckable(), checkable);
        // With this attribute the layout places the widget by its full rectangle and not by the
        // smaller one some styles report. Without it the pixel positions could shift from style to
        // style, notably on macOS.
        QVERIFY(button->testAttribute(Qt::WA_LayoutUsesWidgetRect));
    }
    if (auto *slider = qobject_cast<QSlider *>(w)) {
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 100);
        QVERIFY(slider->testAttribute(Qt::WA_LayoutUsesWidgetRect));
    }
    if (className == QLatin1String("QFrame")) {
        QCOMPARE(w->contentsMargins(), QMargins());
        QVERIFY(!w->isWindow());
    }
}

// Checks each layout twice over: by its list of items, and for the outer panel and the level meter
// also by the geometry that results on screen.
void TestPanels::controlLayouts()
{
    auto *panel = widget<QFrame>(window, "ControlPanelFrame");
    QVERIFY(panel);
    auto *panelLayout = qobject_cast<QHBoxLayout *>(panel->layout());
    QVERIFY(panelLayout);
    QCOMPARE(panelLayout->objectName(), QStringLiteral("ControlPanelFrameLayout"));
    QCOMPARE(panelLayout->spacing(), 0);
    QCOMPARE(panelLayout->contentsMargins(), QMargins());
    QCOMPARE(layoutItems(panelLayout),
             (QStringList {"ResolutionSetupButton", "RotationSetupButton", "stretch",
                           "ImageCaptureButton", "VideoCaptureButton", "stretch",
                           "VolumeControlFrame", "space 10", "LiveSetupButton"}));
    // All stretch factors are zero, so neither of the two expanding spacers is weighted over the
    // other and the capture buttons keep their place between the two groups.
    for (int i = 0; i < panelLayout->count(); ++i)
        QCOMPARE(panelLayout->stretch(i), 0);

    // The recording animation sits inside the record button, 19 px from its left edge.
    auto *record = widget<QPushButton>(window, "VideoCaptureButton");
    auto *recordLayout = qobject_cast<QHBoxLayout *>(record->layout());
    QVERIFY(recordLayout);
    QCOMPARE(recordLayout->objectName(), QStringLiteral("VideoCaptureButtonLayout"));
    QCOMPARE(recordLayout->spacing(), 0);
    // QMargins takes left, top, right, bottom, so only the left side is inset.
    QCOMPARE(recordLayout->contentsMargins(), QMargins(19, 0, 0, 0));
    QCOMPARE(layoutItems(recordLayout), QStringList {"VideoCaptureAnimationLabel"});
    QCOMPARE(widget<QWidget>(window, "VideoCaptureAnimationLabel")->parentWidget(), record);

    auto *volume = widget<QFrame>(window, "VolumeControlFrame");
    auto *volumeLayout = qobject_cast<QHBoxLayout *>(volume->layout());
    QVERIFY(volumeLayout);
    QCOMPARE(volumeLayout->objectName(), QStringLiteral("VolumeButtonFrameLayout"));
    QCOMPARE(volumeLayout->spacing(), 0);
    QCOMPARE(volumeLayout->contentsMargins(), QMargins());
    // The slider, gap and button need 60 + 5 + 40 = 105 px of the 120 px frame. The leading
    // stretch takes the other 15 px and pushes them to the right edge.
    QCOMPARE(layoutItems(volumeLayout),
             (QStringList {"stretch", "VolumeControlSlider", "space 5", "VolumeLevelButton"}));

    // The level meter is drawn in the right part of the mute button.
    auto *mute = widget<QPushButton>(window, "VolumeLevelButton");
    auto *muteLayout = qobject_cast<QHBoxLayout *>(mute->layout());
    QVERIFY(muteLayout);
    // This is the same object name as the volume frame's layout has, so a lookup by that name
    // would be ambiguous. Both layouts are therefore reached through layout() on their widgets.
    QCOMPARE(muteLayout->objectName(), QStringLiteral("VolumeButtonFrameLayout"));
    QCOMPARE(muteLayout->spacing(), 0);
    QCOMPARE(muteLayout->contentsMargins(), QMargins());
    QCOMPARE(layoutItems(muteLayout), (QStringList {"space 25", "VolumeLevelLabel"}));
    auto *level = widget<QWidget>(window, "VolumeLevelLabel");
    QCOMPARE(level->parentWidget(), mute);
    // The 25 px space in a 40 px button leaves 15 px for the meter. QRect::right() is the last
    // pixel inside the rectangle, so 39 is the largest value that passes the next check.
    QVERIFY(level->geometry().left() >= 25);
    QVERIFY(level->geometry().right() < mute->width());

    // Left to right on screen, as laid out.
    QStringList order {"ResolutionSetupButton", "RotationSetupButton", "ImageCaptureButton",
                       "VideoCaptureButton",    "VolumeControlFrame",  "LiveSetupButton"};
    // Starting at -1 lets the first widget sit at x = 0. As right() is inclusive, touching
    // neighbours pass and a one-pixel overlap fails: a 111 px button at 0 ends at 110, so the next
    // may start at 111.
    int lastRight = -1;
    for (const QString &name : std::as_const(order)) {
        auto *w = panel->findChild<QWidget *>(name);
        QVERIFY2(w->x() > lastRight, qPrintable(name));
        lastRight = w->geometry().right();
    }
    // The extra 1 makes up for the inclusive right edge. If the frame's last pixel is 1319 and the
    // button starts at 1330, the gap is 1330 - 1319 - 1 = 10, which is the "space 10" item above.
    QCOMPARE(widget<QWidget>(window, "LiveSetupButton")->x()
                 - widget<QWidget>(window, "VolumeControlFrame")->geometry().right() - 1,
             10);
}

// Expected values are compared as text, so a colour must be spelled here as parseStyleSheet
// returns it. An empty string stands for a declaration that is absent, since looking up a missing
// key gives an empty QString.
void TestPanels::controlButtonLooks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("paddingLeft");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("disabledColour");
    QTest::addColumn<Look>("look");
    QTest::addColumn<bool>("menuButton");

    // Builds the look of a button without checked images: "button_live_" gives
    // button_live_normal.png, button_live_hover.png and button_live_disabled.png. The three empty
    // fields then demand that no checked rules exist.
    auto plain = [](const QString &stem) {
        return Look {stem + "normal.png", stem + "hover.png", stem + "disabled.png", {}, {}, {}};
    };
    const QString text = QStringLiteral("rgb(192,192,192)");
    const QString dim = QStringLiteral("rgb(96,96,96)");
    QTest::newRow("resolution") << "ResolutionSetupButton"
                                << "12px" << text << "gray" << plain("button_resolution_") << true;
    QTest::newRow("rotation") << "RotationSetupButton"
                              << "10px" << text << dim << plain("button_rotation_") << true;
    QTest::newRow("snapshot") << "ImageCaptureButton"
                              << ""
                              << ""
                              << "" << plain("button_image_capture_") << false;
    // The checked disabled image stays empty on purpose of the table's rule: this button must have
    // no ":checked:disabled" rule, while the mute button below must have one.
    Look record = plain("button_video_capture_");
    record.checkedNormal = "button_video_capturing_normal.png";
    record.checkedHover = "button_video_capturing_hover.png";
    QTest::newRow("record") << "VideoCaptureButton"
                            << ""
                            << ""
                            << "" << record << false;
    Look mute = plain("button_volume_");
    mute.checkedNormal = "button_muted_normal.png";
    mute.checkedHover = "button_muted_hover.png";
    mute.checkedDisabled = "button_muted_disabled.png";
    QTest::newRow("mute") << "VolumeLevelButton"
                          << "" << text << dim << mute << false;
    QTest::newRow("live") << "LiveSetupButton"
                          << "24px" << text << dim << plain("button_live_") << false;
}

void TestPanels::controlButtonLooks()
{
    QFETCH(QString, name);
    QFETCH(QString, paddingLeft);
    QFETCH(QString, colour);
    QFETCH(QString, disabledColour);
    QFETCH(Look, look);
    QFETCH(bool, menuButton);

    auto *button = window->findChild<QPushButton *>(name);
    QVERIFY(button);
    const QList<StyleRule> rules = parseStyleSheet(button->styleSheet());
    const QString selector = QStringLiteral("QPushButton#") + name;
    // A style sheet also reaches the children of the widget it is set on. The name in every
    // selector keeps the rules off the labels that sit inside the record and mute buttons.
    for (const StyleRule &rule : rules)
        QVERIFY2(rule.selector.startsWith(selector),
                 qPrintable(rule.selector)); // scoped to the name

    // The base rule holds for all states, so state rules need to give only what differs. Rows with
    // an empty padding or colour check here that the declaration is missing.
    const StyleRule *base = findRule(rules, selector);
    QVERIFY(base);
    QCOMPARE(base->declarations.value("margin"), QStringLiteral("0px"));
    QCOMPARE(base->declarations.value("border"), QStringLiteral("none"));
    QCOMPARE(base->declarations.value("border-width"), QStringLiteral("0"));
    QCOMPARE(base->declarations.value("background-color"), QStringLiteral("transparent"));
    QCOMPARE(base->declarations.value("background-image"), urlOf(controlImage(look.normal)));
    QCOMPARE(base->declarations.value("background-repeat"), QStringLiteral("repeat-x"));
    QCOMPARE(base->declarations.value("background-position"), QStringLiteral("top left"));
    QCOMPARE(base->declarations.value("padding-left"), paddingLeft);
    QCOMPARE(base->declarations.value("color"), colour);

    // Pressing has no image of its own. The normal image moves by one pixel to the right and down,
    // which makes the button look pushed in.
    const StyleRule *pressed = findRule(rules, selector + ":pressed");
    QVERIFY(pressed);
    QCOMPARE(pressed->declarations.value("margin-left"), QStringLiteral("1px"));
    QCOMPARE(pressed->declarations.value("margin-top"), QStringLiteral("1px"));
    QCOMPARE(pressed->declarations.value("background-image"), urlOf(controlImage(look.normal)));

    const StyleRule *hover = findRule(rules, selector + ":hover");
    QVERIFY(hover);
    QCOMPARE(hover->declarations.value("background-image"), urlOf(controlImage(look.hover)));

    const StyleRule *disabled = findRule(rules, selector + ":disabled");
    QVERIFY(disabled);
    QCOMPARE(disabled->declarations.value("background-image"), urlOf(controlImage(look.disabled)));
    QCOMPARE(disabled->declarations.value("color"), disabledColour);

    // Pairs each checked state with its image; ":checked:pressed" reuses the checked normal image,
    // just as ":pressed" reuses the normal one. For the snapshot button all four images are empty,
    // so none of these rules may exist.
    const struct
    {
        const char *state;
        QString image;
    } checkedRules[] = {{":checked", look.checkedNormal},
                        {":checked:pressed", look.checkedNormal},
                        {":checked:hover", look.checkedHover},
                        {":checked:disabled", look.checkedDisabled}};
    for (const auto &c : checkedRules) {
        const StyleRule *rule = findRule(rules, selector + QLatin1String(c.state));
        // An empty image turns the check round: finding a rule is the failure, and there is
        // nothing more to compare.
        if (c.image.isEmpty()) {
            QVERIFY2(!rule, c.state);
            continue;
        }
        QVERIFY2(rule, c.state);
        QCOMPARE(rule->declarations.value("background-image"), urlOf(controlImage(c.image)));
        if (QLatin1String(c.state) == QLatin1String(":checked:pressed")) {
            QCOMPARE(rule->declarations.value("margin-left"), QStringLiteral("1px"));
            QCOMPARE(rule->declarations.value("margin-top"), QStringLiteral("1px"));
        }
    }

    const StyleRule *indicator = findRule(rules, selector + "::menu-indicator");
    // Checked in both directions: buttons marked as menu buttons must have the rule, and the
    // others must not. With the image set to "none", Qt draws no arrow over the button's picture.
    QCOMPARE(indicator != nullptr, menuButton);
    if (indicator)
        QCOMPARE(indicator->declarations.value("image"), QStringLiteral("none"));

    // A pressed button shows the normal image: the pressed rule comes after the hover rule,
    // as a pressed button is always under the mouse and equally specific rules go by order.
    int hoverAt = -1, pressedAt = -1;
    // Keeps the last position of each selector, as the last of several equal rules is the one that
    // decides. Hover at 1 and pressed at 2 passes; the reverse order fails.
    for (int i = 0; i < rules.size(); ++i) {
        if (rules.at(i).selector == selector + ":hover")
            hoverAt = i;
        if (rules.at(i).selector == selector + ":pressed")
            pressedAt = i;
    }
    QVERIFY(pressedAt > hoverAt);
}

// The frame's sheet is compared as raw text, so even a changed space fails. The slider's sheet is
// parsed first, so there the order of rules and declarations is free.
void TestPanels::volumeLooks()
{
    auto *frame = widget<QFrame>(window, "VolumeControlFrame");
    QCOMPARE(
        frame->styleSheet(),
        QStringLiteral("QFrame#VolumeControlFrame {background-color: transparent;"
                       "background-image: url(:/res/ControlPanel/frame_volume_control_normal.png);"
                       "background-repeat: repeat-x;background-position: top left; }"));

    const QList<StyleRule> rules
        = parseStyleSheet(widget<QSlider>(window, "VolumeControlSlider")->styleSheet());
    const QString s = QStringLiteral("QSlider#VolumeControlSlider");
    // Here sub-page is the filled part of the groove before the handle and add-page is the rest.
    // Only the filled part has a disabled rule, which turns it from red to grey.
    const QList<QPair<QString, QMap<QString, QString>>> expected {
        {s + "::groove:horizontal",
         {{"border", "1px solid transparent"},
          {"border-radius", "3px"},
          {"margin-top", "-3px"},
          {"margin-bottom", "-3px"},
          {"height", "10px"}}},
        {s + "::sub-page", {{"background", "rgb(192, 0, 0)"}, {"border-radius", "3px"}}},
        {s + "::sub-page:disabled", {{"background", "rgb(64, 64, 64)"}, {"border-radius", "3px"}}},
        {s + "::add-page", {{"background", "rgb(32, 32, 32)"}, {"border-radius", "3px"}}},
        {s + "::handle:horizontal",
         {{"border", "1px solid white"},
          {"width", "7px"},
          {"background", "white"},
          {"border-radius", "4px"},
          {"margin", "1px 0"}}},
    };
    // Together with the loop below, the equal count rules out any additional rule. Comparing whole
    // declaration maps likewise rejects an additional declaration, not just a wrong value.
    QCOMPARE(rules.size(), expected.size());
    for (const auto &e : expected) {
        const StyleRule *rule = findRule(rules, e.first);
        QVERIFY2(rule, qPrintable(e.first));
        QCOMPARE(rule->declarations, e.second);
    }
}

// Covers the label at rest and through one start and stop. It ends stopped and hidden, as it
// began, because the window is shared.
void TestPanels::recordingAnimationAtRest()
{
    auto *label = widget<AnimationLabel>(window, "VideoCaptureAnimationLabel");
    QVERIFY(label);
    QCOMPARE(label->frameCount(), 24);
    QCOMPARE(label->contentsMargins(), QMargins());
    QVERIFY(!label->isRunning());
    // isHidden() reports the label's own hidden flag, so the result does not depend on whether the
    // window or the button around it is visible.
    QVERIFY(label->isHidden());
    QVERIFY(!label->pixmap().isNull());
    QCOMPARE(label->pixmap().size(), QSize(32, 32));
    // Started, it shows itself and steps; stopped, it hides again.
    label->start();
    QVERIFY(!label->isHidden());
    // Stepping needs the event loop, which this macro runs while it waits. It returns as soon as a
    // later frame appears, so the long limit costs time only on a failure.
    QTRY_VERIFY_WITH_TIMEOUT(label->shownFrame() > 0, 20000);
    label->stop();
    QVERIFY(label->isHidden());
}

// Unlike the recording animation, this label is running and not hidden while idle. At rest here
// means that it stays on frame 0 with endFrame at 0, not that it has stopped.
void TestPanels::levelMeterRestsOnFirstFrame()
{
    auto *label = widget<AnimationLabel>(window, "VolumeLevelLabel");
    QVERIFY(label);
    QCOMPARE(label->frameCount(), 6);
    QCOMPARE(label->contentsMargins(), QMargins(0, 0, 0, 2));
    QVERIFY(!label->isHidden());
    QVERIFY(label->isRunning());
    QCOMPARE(label->interval(), 166);
    QCOMPARE(label->endFrame, 0);
    QCOMPARE(label->pixmap().size(), QSize(5, 21));
    // Several steps later it is still on its first frame: no level has been measured.
    QElapsedTimer clock;
    clock.start();
    // At 166 ms per step, 700 ms leaves room for four steps (4 x 166 = 664). Looking every 50 ms
    // also catches a frame that appears briefly and goes back.
    while (clock.elapsed() < 700) {
        QTest::qWait(50);
        QCOMPARE(label->shownFrame(), 0);
        QCOMPARE(label->frameIndex, 0);
    }
}

// Shrinks the window to the narrowest width it asks for and checks that the stretches give way
// while the fixed widgets keep their size.
void TestPanels::minimumWidthKeepsFixedSizes()
{
    auto *panel = widget<QFrame>(window, "ControlPanelFrame");
    const QSize before = window->size();
    window->resize(window->minimumSizeHint().width(), before.height());
    // The window system may apply a resize later, so the test waits for the new width. The events
    // processed next let the layouts settle before anything is measured.
    QTRY_VERIFY_WITH_TIMEOUT(window->width() < before.width(), 30000);
    QCoreApplication::processEvents();
    int fixedWidths = 0;
    for (const char *name : {"ResolutionSetupButton", "RotationSetupButton", "ImageCaptureButton",
                             "VideoCaptureButton", "VolumeControlFrame", "LiveSetupButton"}) {
        auto *w = panel->findChild<QWidget *>(QLatin1String(name));
        // With the sizes from controlWidgets_data this adds up to 111 + 107 + 80 + 80 + 120 + 69 =
        // 567. With the 10 px space the panel must therefore be at least 577 px wide.
        fixedWidths += w->width();
        QCOMPARE(w->size(), w->minimumSize());
    }
    // Nothing overlaps and nothing is cut: the panel is at least as wide as its contents.
    QVERIFY(panel->width() >= fixedWidths + 10);
    // Gives the window its earlier size back for the information panel tests, which run after this
    // one.
    window->resize(before);
}

void TestPanels::informationLayout()
{
    // The panel widget is found through its layout's object name: parentWidget() of a layout is
    // the widget it is installed on.
    auto *panelLayout
        = window->findChild<QVBoxLayout *>(QStringLiteral("InformationFrameWidgetLayout"));
    QVERIFY(panelLayout);
    QWidget *panel = panelLayout->parentWidget();
    QVERIFY(panel);
    // The first container of the misc frame.
    auto *misc = widget<QWidget>(window, "MiscFrameWidget");
    QCOMPARE(misc->layout()->itemAt(0)->widget(), panel);
    QCOMPARE(panelLayout->spacing(), 0);
    QCOMPARE(panelLayout->contentsMargins(), QMargins());
    QCOMPARE(layoutItems(panelLayout),
             (QStringList {"InformationHeaderFrame", "InformationBodyFrame"}));

    auto *body = widget<QFrame>(window, "InformationBodyFrame");
    QCOMPARE(body->styleSheet(),
             QStringLiteral("QFrame#InformationBodyFrame {background-color: rgb(70, 70, 70); }"));
    QCOMPARE(body->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // Maximum lets the body shrink but not grow past its size hint, so spare height in the column
    // does not spread the rows apart.
    QCOMPARE(body->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    auto *grid = qobject_cast<QGridLayout *>(body->layout());
    QVERIFY(grid);
    QVERIFY(grid->objectName().isEmpty());
    // Six labels and six fields take seven rows, as the comment field stands in row 6 below its
    // label in row 5 while the other five pairs share a row.
    QCOMPARE(grid->rowCount(), 7);
    QCOMPARE(grid->columnCount(), 2);
}

void TestPanels::informationHeader()
{
    auto *header = widget<QFrame>(window, "InformationHeaderFrame");
    QVERIFY(header);
    QCOMPARE(header->contentsMargins(), QMargins());
    // Only the height is fixed; the width is left free, and the stretch in the layout keeps the
    // two buttons at the right end.
    QCOMPARE(header->minimumHeight(), 24);
    QCOMPARE(header->maximumHeight(), 24);
    QCOMPARE(header->styleSheet(),
             QStringLiteral("QFrame#InformationHeaderFrame {background-color: transparent;"
                            "background-image: url(:/res/InformationPanel/header_background.png);"
                            "background-repeat: repeat-x;background-position: top left; }"));
    auto *headerLayout = qobject_cast<QHBoxLayout *>(header->layout());
    QVERIFY(headerLayout);
    QCOMPARE(headerLayout->objectName(), QStringLiteral("InformationHeaderFrameLayout"));
    QCOMPARE(headerLayout->spacing(), 0);
    QCOMPARE(headerLayout->contentsMargins(), QMargins(5, 2, 0, 0));
    QCOMPARE(layoutItems(headerLayout),
             (QStringList {"InformationTitleLabel", "stretch", "InformationEditButton",
                           "InformationRefreshButton"}));
    QCOMPARE(headerLayout->itemAt(0)->alignment(), Qt::AlignVCenter);

    auto *title = widget<QLabel>(window, "InformationTitleLabel");
    QCOMPARE(title->text(), QStringLiteral("Information"));
    QCOMPARE(title->styleSheet(),
             QStringLiteral("QLabel#InformationTitleLabel {padding-top: -2px; color: white; }"));
    QCOMPARE(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(title->minimumHeight(), 24);
    QCOMPARE(title->maximumHeight(), 24);

    for (const char *name : {"InformationEditButton", "InformationRefreshButton"}) {
        auto *button = widget<QPushButton>(window, name);
        QVERIFY(button);
        QCOMPARE(button->parentWidget(), header);
        QVERIFY(button->isFlat());
        QCOMPARE(button->minimumSize(), QSize(23, 23));
        QCOMPARE(button->maximumSize(), QSize(23, 23));
        QVERIFY(button->testAttribute(Qt::WA_LayoutUsesWidgetRect));
        QVERIFY(button->text().isEmpty());
    }
    // Edit is a toggle and has save images for its checked state; refresh is a plain button
    // without checked images. informationButtonLooks_data relies on the same split.
    QVERIFY(widget<QPushButton>(window, "InformationEditButton")->isCheckable());
    QVERIFY(!widget<QPushButton>(window, "InformationRefreshButton")->isCheckable());
}

void TestPanels::informationButtonLooks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Look>("look");
    // The unchecked state shows the edit images and the checked state the save images, so one
    // button serves both steps.
    QTest::newRow("edit") << "InformationEditButton"
                          << Look {"button_edit_normal.png",   "button_edit_hover.png",
                                   "button_edit_disabled.png", "button_save_normal.png",
                                   "button_save_hover.png",    "button_save_disabled.png"};
    QTest::newRow("refresh") << "InformationRefreshButton" << Look {"button_refresh_normal.png",
                                                                    "button_refresh_hover.png",
                                                                    "button_refresh_disabled.png",
                                                                    {},
                                                                    {},
                                                                    {}};
}

// Works like controlButtonLooks, but with one table for all seven states. It also checks that a
// state rule carries no shift or colour that does not belong to it.
void TestPanels::informationButtonLooks()
{
    QFETCH(QString, name);
    QFETCH(Look, look);
    const QList<StyleRule> rules
        = parseStyleSheet(window->findChild<QPushButton *>(name)->styleSheet());
    const QString selector = QStringLiteral("QPushButton#") + name;

    const StyleRule *base = findRule(rules, selector);
    QVERIFY(base);
    QCOMPARE(base->declarations.value("margin"), QStringLiteral("0px"));
    QCOMPARE(base->declarations.value("border"), QStringLiteral("none"));
    QCOMPARE(base->declarations.value("color"), QStringLiteral("rgb(192,192,192)"));
    QCOMPARE(base->declarations.value("background-color"), QStringLiteral("transparent"));
    QCOMPARE(base->declarations.value("background-repeat"), QStringLiteral("no-repeat"));
    // These pictures are drawn once in the middle of the button, whereas the control panel's
    // buttons repeat theirs from the top left.
    QCOMPARE(base->declarations.value("background-position"), QStringLiteral("center"));
    QCOMPARE(base->declarations.value("background-image"), urlOf(informationImage(look.normal)));

    // The flag shifted expects the one-pixel margins of a pressed button, and dimmed the grey text
    // of a disabled one. For refresh the four checked images are empty, so those rules must be
    // absent.
    const struct
    {
        const char *state;
        QString image;
        bool shifted;
        bool dimmed;
    } states[] = {
        {":pressed", look.normal, true, false},
        {":hover", look.hover, false, false},
        {":disabled", look.disabled, false, true},
        {":checked", look.checkedNormal, false, false},
        {":checked:pressed", look.checkedNormal, true, false},
        {":checked:hover", look.checkedHover, false, false},
        {":checked:disabled", look.checkedDisabled, false, true},
    };
    for (const auto &s : states) {
        const StyleRule *rule = findRule(rules, selector + QLatin1String(s.state));
        if (s.image.isEmpty()) {
            QVERIFY2(!rule, s.state);
            continue;
        }
        QVERIFY2(rule, s.state);
        QCOMPARE(rule->declarations.value("background-image"), urlOf(informationImage(s.image)));
        // value() gives a null QString for a missing declaration, so expecting QString() demands
        // that the rule sets no such margin. The colour check below works the same way.
        QCOMPARE(rule->declarations.value("margin-left"),
                 s.shifted ? QStringLiteral("1px") : QString());
        QCOMPARE(rule->declarations.value("margin-top"),
                 s.shifted ? QStringLiteral("1px") : QString());
        QCOMPARE(rule->declarations.value("color"),
                 s.dimmed ? QStringLiteral("rgb(96,96,96)") : QString());
    }
}

// The row column is the label's grid row. The field class does more than name a type: "QTextEdit"
// switches informationGrid to the two-row arrangement of the comment.
void TestPanels::informationGrid_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("fieldClass");

    QTest::newRow("date") << 0 << "InformationDateLabel"
                          << "Date"
                          << "InformationDateEdit"
                          << "QLineEdit";
    QTest::newRow("file name") << 1 << "InformationFileNameLabel"
                               << "*File Name"
                               << "InformationFileNameEdit"
                               << "QLineEdit";
    QTest::newRow("doctor") << 2 << "InformationDoctorNameLabel"
                            << "Doctor Name"
                            << "InformationDoctorNameEdit"
                            << "QLineEdit";
    QTest::newRow("patient") << 3 << "InformationPatientNameLabel"
                             << "Patient Name"
                             << "InformationPatientNameEdit"
                             << "QLineEdit";
    QTest::newRow("hospital") << 4 << "InformationHospitalNameLabel"
                              << "Hospital Name"
                              << "InformationHospitalNameEdit"
                              << "QLineEdit";
    QTest::newRow("comment") << 5 << "InformationCommentLabel"
                             << "Comment"
                             << "InformationCommentEdit"
                             << "QTextEdit";
}

void TestPanels::informationGrid()
{
    QFETCH(int, row);
    QFETCH(QString, labelName);
    QFETCH(QString, labelText);
    QFETCH(QString, fieldName);
    QFETCH(QString, fieldClass);

    auto *body = widget<QFrame>(window, "InformationBodyFrame");
    auto *grid = qobject_cast<QGridLayout *>(body->layout());
    QVERIFY(grid);
    const bool comment = fieldClass == QLatin1String("QTextEdit");

    auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
    QVERIFY(label);
    QCOMPARE(label->objectName(), labelName);
    QCOMPARE(label->text(), labelText);
    QCOMPARE(label->styleSheet(),
             QStringLiteral("QLabel#%1 {padding-top: 0; color: white; }").arg(labelName));
    // getItemPosition() writes its results through these pointers. They are reused for the field
    // further down, so each set has to be checked before the next call.
    int r, c, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(label), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(columnSpan, comment ? 2 : 1);

    // The comment field has its own row below its label, over both columns.
    const int fieldRow = comment ? row + 1 : row;
    const int fieldColumn = comment ? 0 : 1;
    QWidget *field = grid->itemAtPosition(fieldRow, fieldColumn)->widget();
    QVERIFY(field);
    QCOMPARE(field->objectName(), fieldName);
    QCOMPARE(QString::fromLatin1(field->metaObject()->className()), fieldClass);
    QCOMPARE(field->parentWidget(), body);
    grid->getItemPosition(grid->indexOf(field), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(r, fieldRow);
    QCOMPARE(c, fieldColumn);
    QCOMPARE(columnSpan, comment ? 2 : 1);
    QCOMPARE(field->styleSheet(),
             QStringLiteral("%1#%2 {padding-left: 2px; padding-right: 2px;color: white;"
                            "background-color: rgb(58, 58, 58);border: 1px solid rgb(48, 48, 48);"
                            "border-radius: 5px; }")
                 .arg(fieldClass, fieldName));
    // Switches off the native focus ring that macOS would draw around the field on top of the
    // border from the style sheet.
    QVERIFY(!field->testAttribute(Qt::WA_MacShowFocusRect));
    if (comment) {
        QCOMPARE(field->minimumHeight(), 80);
        QCOMPARE(field->maximumHeight(), 80);
    } else {
        // Only the date is read-only; the user types the other four.
        QCOMPARE(qobject_cast<QLineEdit *>(field)->isReadOnly(), row == 0);
    }
    // The style sheet selects the field by its object name, so a second widget with that name in
    // the window would make the lookup ambiguous.
    QCOMPARE(window->findChildren<QWidget *>(fieldName).size(), 1);
}

// Supplies main() with an application object and runs the slots above. The moc file has to be
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
