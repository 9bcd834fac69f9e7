// The Video Quality dialog: its rows, sliders and fields, Auto, Default, the power-line boxes,
// and reopening.
#include "../window/windowprobe.h"

using namespace WindowProbe;

namespace {

// One row of the dialog's five-column grid, its members in column order 0 to 4. visibleRows fills
// it by position, so the order here must match the order there. The widgets belong to the dialog,
// and a pointer other than the slider is null when its cell holds something of another type.
struct RowWidgets
{
    QLabel *text = nullptr;
    QLabel *leftIcon = nullptr;
    QSlider *slider = nullptr;
    QLabel *rightIcon = nullptr;
    QPushButton *autoButton = nullptr;
};

// Searches by window title among the window's descendants, hidden ones included. A dialog that was
// closed is therefore still found, and null means that none has been created yet.
QDialog *qualityDialog(MainWindow *window)
{
    for (QDialog *d : window->findChildren<QDialog *>()) {
        if (d->windowTitle() == QLatin1String("Video Quality"))
            return d;
    }
    return nullptr;
}

// The rows as laid out, top to bottom.
// The rows of the dialog's grid that hold a slider, top to bottom.
QList<RowWidgets> visibleRows(QDialog *dialog)
{
    QList<RowWidgets> rows;
    QLayout *layout = dialog->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto *grid = qobject_cast<QGridLayout *>(layout->itemAt(i)->layout());
        // An item that holds a plain widget has no layout, so the cast gives null and it is passed
        // over, as is a grid of another width.
        if (!grid || grid->columnCount() != 5)
            continue;
        // An empty cell has no item, and a cell holding a spacer or a layout has no widget. Both
        // come back as null, which the casts below pass on.
        const auto at = [grid](int row, int column) {
            QLayoutItem *item = grid->itemAtPosition(row, column);
            return item ? item->widget() : nullptr;
        };
        for (int row = 0; row < grid->rowCount(); ++row) {
            // Visibility is not tested here. A slider stays out by not sitting in column 2 of such
            // a grid, which is why rowsAsBuilt expects ten rows against eleven sliders in the
            // dialog.
            if (!qobject_cast<QSlider *>(at(row, 2)))
                continue;
            rows.append({qobject_cast<QLabel *>(at(row, 0)), qobject_cast<QLabel *>(at(row, 1)),
                         qobject_cast<QSlider *>(at(row, 2)), qobject_cast<QLabel *>(at(row, 3)),
                         qobject_cast<QPushButton *>(at(row, 4))});
        }
    }
    return rows;
}

// The check boxes of the power-line row: 50 Hz first.
QList<QCheckBox *> powerLineBoxes(QDialog *dialog)
{
    // Takes the dialog's check boxes in child order, without looking at the layout. Indexes 0 and
    // 1 hold as long as the dialog has no other check box, so the test of the same name checks the
    // count first.
    return dialog->findChildren<QCheckBox *>();
}

// The first button whose text matches exactly, or null. It suits Default and Close; the Auto
// buttons share one text and are reached through their rows instead.
QPushButton *button(QDialog *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Both sides are brought to one pixel format first, so a difference in storage format alone does
// not count. QImage equality covers the size as well as the pixels.
bool sameImage(const QPixmap &shown, const QString &resource)
{
    return shown.toImage().convertToFormat(QImage::Format_ARGB32)
        == QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

// The style sheet expected on an Auto button, on meaning that its row is locked at zero. The state
// changes the first image alone; the hover and pressed images are the same for both. The tests
// compare the whole string, so spacing counts too.
QString style(bool on)
{
    const QString a = on ? QStringLiteral(":res/VideoConfig/bg_noclick_auto_on.png")
                         : QStringLiteral(":res/VideoConfig/bg_click_auto.png");
    return QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover{border-image: "
                          "url(:res/VideoConfig/bg_click_auto.png)}QPushButton:pressed{border-"
                          "image: url(:res/VideoConfig/bg_noclick_auto_on.png)}")
        .arg(a);
}

} // namespace

// Each test starts with a new window from init, so its adjustments are at their defaults and no
// dialog exists until the test opens one.
class TestVideoQuality : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openedFromTheMenu();
    void rowsAsBuilt();
    void slidersSetTheFields();
    void reopeningKeepsThePositions();
    void autoLocksAtZeroAndUnlocks();
    void defaultKeepsLockedRowsLocked();
    void powerLineBoxes();
    void defaultBeforeTheDialogChangesNothing();

private:
    // Parent of the dialog, so dialog, slider and button pointers taken in a test are dead once
    // cleanup has run.
    std::unique_ptr<MainWindow> window;
};

// Qt Test calls this before each test function.
void TestVideoQuality::init()
{
    window = std::make_unique<MainWindow>();
    window->show();
}

// Qt Test calls this after each test function, a failed one included, so no window is left over
// for the next test.
void TestVideoQuality::cleanup()
{
    window.reset();
}

void TestVideoQuality::openedFromTheMenu()
{
    // The qualification is needed: the new variable is already in scope in its own initializer and
    // hides the function of the same name.
    QAction *action = WindowProbe::action(window.get(), QStringLiteral("Video Quality Settings"));
    QVERIFY(action);
    window->setupIdleUIState(); // the entry is enabled with a camera
    QVERIFY(action->isEnabled());
    // The dialog is created on demand, so there must be none before the action is triggered.
    QVERIFY(!qualityDialog(window.get()));
    action->trigger();
    QDialog *dialog = qualityDialog(window.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), window.get());
    // Fixed to the size it was shown at, the background frame too.
    QCOMPARE(dialog->minimumSize(), dialog->size());
    QCOMPARE(dialog->maximumSize(), dialog->size());
    auto *frame = dialog->findChild<QFrame *>(QStringLiteral("deviceRecordFrame"));
    QVERIFY(frame);
    QCOMPARE(frame->size(), dialog->size());
    QCOMPARE(frame->styleSheet(),
             QStringLiteral("QFrame#deviceRecordFrame {background-color: rgb(70, 70, 70); }"));
    // The main window stays usable beside it.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestVideoQuality::rowsAsBuilt()
{
    // Set before the dialog is first opened, so the sliders have to take these values from the
    // window: 30 in row 0 and -12 in row 5, with 0 left in row 1.
    window->setBrightness(30);
    window->setGamma(-12);
    window->showColorDialog();
    QDialog *dialog = qualityDialog(window.get());
    QVERIFY(dialog);
    // One entry per row, top to bottom. The texts are compared exactly, the lower-case "hue"
    // included, and the limits differ from row to row.
    const struct
    {
        const char *text, *left, *right;
        int minimum, maximum;
    } expected[] = {
        {"Brightness", "icon_brightness02", "icon_brightness01", -50, 80},
        {"Contrast", "icon_contrast01", "icon_contrast02", -100, 100},
        {"hue", "icon_hue01", "icon_hue02", 0, 120},
        {"Saturation", "icon_saturation01", "icon_saturation02", -100, 50},
        {"White Balance", "icon_white01", "icon_white02", -30, 30},
        {"Gamma", "icon_gamma02", "icon_gamma01", -100, 100},
        {"Backlight", "icon_backlight01", "icon_backlight02", -1, 1},
        {"Gain", "icon_gain01", "icon_gain02", 0, 100},
        {"Sharpness", "icon_sharpness01", "icon_sharpness02", -100, 100},
        {"Exposure", "icon_exposure01", "icon_exposure02", -100, 100},
    };
    const QList<RowWidgets> rows = visibleRows(dialog);
    QCOMPARE(rows.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const RowWidgets &r = rows[i];
        // Has to come before the members are used, since visibleRows stores null for a cell of an
        // unexpected type.
        QVERIFY(r.text && r.leftIcon && r.slider && r.rightIcon && r.autoButton);
        QCOMPARE(r.text->text(), QLatin1String(expected[i].text));
        // At least the designed 80 pixels, and all of the text.
        QVERIFY(r.text->width() >= 80);
        QVERIFY(r.text->width() >= r.text->sizeHint().width());
        // Labels and sliders must line up in columns, so each row is measured against the first.
        QCOMPARE(r.text->x(), rows[0].text->x());
        QCOMPARE(r.slider->x(), rows[0].slider->x());
        QVERIFY(sameImage(r.leftIcon->pixmap(),
                          QStringLiteral(":/res/VideoConfig/%1.png").arg(expected[i].left)));
        QVERIFY(sameImage(r.rightIcon->pixmap(),
                          QStringLiteral(":/res/VideoConfig/%1.png").arg(expected[i].right)));
        // The pixmap was just found equal to its file, so this fixes the size of the resource too
        // and rules out an empty pixmap.
        QCOMPARE(r.leftIcon->pixmap().size(), QSize(14, 14));
        QCOMPARE(r.slider->orientation(), Qt::Horizontal);
        QCOMPARE(r.slider->minimum(), expected[i].minimum);
        QCOMPARE(r.slider->maximum(), expected[i].maximum);
        QCOMPARE(r.slider->width(), 200);
        QVERIFY(r.slider->isVisible() && r.slider->isEnabled());
        QCOMPARE(r.autoButton->text(), QStringLiteral("Auto"));
        QVERIFY(r.autoButton->width() >= 50 && r.autoButton->height() >= 20);
        QCOMPARE(r.autoButton->styleSheet(), style(false));
    }
    // Built from the values at the time.
    QCOMPARE(rows[0].slider->value(), 30);
    QCOMPARE(rows[5].slider->value(), -12);
    QCOMPARE(rows[1].slider->value(), 0);

    // Colour enable: a slider and an Auto button of its own, never shown.
    const QList<QSlider *> sliders = dialog->findChildren<QSlider *>();
    QCOMPARE(sliders.size(), 11);
    // Child order, not row order: index 8 here is the hidden slider, while rows[8] is Sharpness.
    QSlider *colour = sliders[8];
    QVERIFY(!colour->isVisible());
    QCOMPARE(colour->minimum(), -100);
    QCOMPARE(colour->maximum(), 100);
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Color Enable"))
            QVERIFY(!label->isVisible());
    }

    // The Auto button images are in the resources.
    QVERIFY(QFile::exists(QStringLiteral(":res/VideoConfig/bg_click_auto.png")));
    QVERIFY(QFile::exists(QStringLiteral(":res/VideoConfig/bg_noclick_auto_on.png")));

    for (const char *text : {"Default", "Close"}) {
        QPushButton *b = button(dialog, QLatin1String(text));
        QVERIFY(b);
        QVERIFY(b->width() >= 80 && b->height() >= 50);
    }
}

// Relies on the sliders' child order being the field order of PictureAdjustments, the hidden
// slider included. The field is read straight after setValue, so the change must arrive without
// the event loop running.
void TestVideoQuality::slidersSetTheFields()
{
    window->showColorDialog();
    const QList<QSlider *> sliders = qualityDialog(window.get())->findChildren<QSlider *>();
    QCOMPARE(sliders.size(), PictureAdjustments::fieldCount);
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        // Even indexes go to the upper end and odd ones to the lower, so both signs are covered.
        const int value = i % 2 ? sliders[i]->minimum() : sliders[i]->maximum();
        sliders[i]->setValue(value);
        QCOMPARE(window->pictureAdjustments().field(i), value);
        // Fields after i have not been set yet and must still be 0, which catches a slider wired
        // to a later field.
        for (int j = 0; j < PictureAdjustments::fieldCount; ++j) {
            if (j > i)
                QCOMPARE(window->pictureAdjustments().field(j), 0);
        }
    }
}

// Close hides the dialog and keeps it: the second opening must show the same object, at the same
// size and with the same slider positions.
void TestVideoQuality::reopeningKeepsThePositions()
{
    window->showColorDialog();
    QDialog *dialog = qualityDialog(window.get());
    QList<RowWidgets> rows = visibleRows(dialog);
    // The three values lie inside their rows' limits (-50 to 80, -100 to 50, -100 to 100), so the
    // sliders do not clamp them.
    rows[0].slider->setValue(55);
    rows[3].slider->setValue(-70);
    rows[9].slider->setValue(12);
    const QSize size = dialog->size();
    button(dialog, QStringLiteral("Close"))->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(window->pictureAdjustments().brightness, 55);

    window->showColorDialog();
    QCOMPARE(qualityDialog(window.get()), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->size(), size);
    rows = visibleRows(dialog);
    QCOMPARE(rows[0].slider->value(), 55);
    QCOMPARE(rows[3].slider->value(), -70);
    QCOMPARE(rows[9].slider->value(), 12);
    QCOMPARE(window->pictureAdjustments().saturation, -70);
    QCOMPARE(window->pictureAdjustments().exposure, 12);
}

// The first click sets the slider to 0 and disables it. The second enables it again but leaves it
// at 0; the earlier 40 does not come back.
void TestVideoQuality::autoLocksAtZeroAndUnlocks()
{
    window->showColorDialog();
    QDialog *dialog = qualityDialog(window.get());
    const QList<RowWidgets> rows = visibleRows(dialog);
    for (int i : {0, 7, 9}) { // brightness, gain, exposure
        const RowWidgets &r = rows[i];
        // 40 is inside the limits of all three rows and is not 0, so the 0 read below must come
        // from the button.
        r.slider->setValue(40);
        r.autoButton->click();
        QCOMPARE(r.slider->value(), 0);
        QVERIFY(!r.slider->isEnabled());
        QCOMPARE(r.autoButton->styleSheet(), style(true));
        r.autoButton->click();
        QVERIFY(r.slider->isEnabled());
        QCOMPARE(r.slider->value(), 0);
        QCOMPARE(r.autoButton->styleSheet(), style(false));
    }
    // The window's fields have followed the sliders back to zero.
    QCOMPARE(window->pictureAdjustments(), PictureAdjustments());
    // The other rows are untouched.
    rows[1].slider->setValue(25);
    rows[2].autoButton->click();
    QCOMPARE(window->pictureAdjustments().contrast, 25);
    QVERIFY(rows[1].slider->isEnabled());
}

void TestVideoQuality::defaultKeepsLockedRowsLocked()
{
    window->showColorDialog();
    QDialog *dialog = qualityDialog(window.get());
    const QList<RowWidgets> rows = visibleRows(dialog);
    const QList<QSlider *> all = dialog->findChildren<QSlider *>();
    // Moves the hidden slider as well. Each maximum is above 0, so the zeros checked later must
    // come from the Auto and Default buttons.
    for (QSlider *s : all)
        s->setValue(s->maximum());
    rows[4].autoButton->click(); // white balance locked at 0
    // The leading :: picks the helper above; inside the class the plain name means the test
    // function.
    const QList<QCheckBox *> boxes = ::powerLineBoxes(dialog);
    boxes[0]->setChecked(true);

    button(dialog, QStringLiteral("Default"))->click();
    QCOMPARE(window->pictureAdjustments(), PictureAdjustments());
    for (QSlider *s : all)
        QCOMPARE(s->value(), 0);
    // Default resets values but not locks: row 4 alone stays disabled with the locked style.
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].slider->isEnabled(), i != 4);
        QCOMPARE(rows[i].autoButton->styleSheet(), style(i == 4));
    }
    QVERIFY(!boxes[0]->isChecked());
    QVERIFY(boxes[1]->isChecked());
}

// The boxes exclude each other, yet both may be off: checking one clears the other, and clicking
// the checked one clears it without turning the other on.
void TestVideoQuality::powerLineBoxes()
{
    window->showColorDialog();
    QDialog *dialog = qualityDialog(window.get());
    const QList<QCheckBox *> boxes = ::powerLineBoxes(dialog);
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0]->text().isEmpty() && boxes[1]->text().isEmpty());
    QVERIFY(!boxes[0]->isChecked());
    QVERIFY(boxes[1]->isChecked());

    // A value away from its default, so the comparison at the end also shows that the clicks do
    // not reset the adjustments.
    visibleRows(dialog)[0].slider->setValue(10);
    boxes[0]->click();
    QVERIFY(boxes[0]->isChecked());
    QVERIFY(!boxes[1]->isChecked());
    boxes[0]->click(); // unchecking the checked one leaves both unchecked
    QVERIFY(!boxes[0]->isChecked());
    QVERIFY(!boxes[1]->isChecked());
    boxes[1]->click();
    boxes[0]->click();
    QVERIFY(boxes[0]->isChecked());
    QVERIFY(!boxes[1]->isChecked());
    boxes[1]->click();
    QVERIFY(!boxes[0]->isChecked());
    QVERIFY(boxes[1]->isChecked());
    // Nothing else changes.
    PictureAdjustments expected;
    expected.brightness = 10;
    QCOMPARE(window->pictureAdjustments(), expected);
}

// With no dialog there are no sliders to reset: the hue stays at 33 and the call must not create a
// dialog.
void TestVideoQuality::defaultBeforeTheDialogChangesNothing()
{
    window->setHue(33);
    window->setColorDefault();
    QCOMPARE(window->pictureAdjustments().hue, 33);
    QVERIFY(!qualityDialog(window.get()));
}

TARNOVEX_WINDOW_TEST_MAIN(TestVideoQuality)
#include "tst_videoquality.moc"
