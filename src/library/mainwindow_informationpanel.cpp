/*
 * Builds the information panel and moves its values between the fields and the sidecar of
 * currentMediaPath. Showing a stored file first sets the typed entry values aside through
 * keepEntryValues, then clears the fields for a picture or fills them for a movie. The edit button
 * doubles as the save button: checking it reloads the sidecar and starts an edit, unchecking it
 * writes the fields back, and rollbackInformation ends the edit without writing. The station is
 * told of each start and end of an edit, and applyStationState follows each time.
 * buildInformationPanel must run before the rest, since it creates the fields and buttons.
 */
#include "mainwindow.h"

#include "sidecar.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLabel *makeFieldLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("QLabel#") + name
                         + QStringLiteral(" {padding-top: 0; color: white; }"));
    return label;
}

// The shared look of the panel's fields; `type` is the widget's class name.
template<typename Field> Field *makeField(const char *type, const QString &name, QWidget *parent)
{
    // The type text has to match Field, as the style sheet selects by class name and object name:
    // "QLineEdit" with "InformationDateEdit" gives QLineEdit#InformationDateEdit. A mismatch
    // compiles but leaves the field without its look.
    auto *field = new Field(parent);
    field->setObjectName(name);
    field->setStyleSheet(
        QLatin1String(type) + QLatin1Char('#') + name
        + QStringLiteral(" {padding-left: 2px; padding-right: 2px;color: white;"
                         "background-color: rgb(58, 58, 58);"
                         "border: 1px solid rgb(48, 48, 48);border-radius: 5px; }"));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

// Writes one rule that sets a background image, with extra declarations in front of it. The repeat
// and position settings are not repeated here, since they carry over from the button's base rule.
QString headerRule(const QString &selector, const QString &imagePath, const QString &extra = {})
{
    return selector + QStringLiteral(" {") + extra + QStringLiteral("background-image: url(")
        + imagePath + QStringLiteral("); }\n");
}

// Header buttons: centred, unrepeated 14 x 14 glyphs in :/res/InformationPanel/.
// `checkedStem` gives the second image set of a checkable button.
QString headerButtonStyleSheet(const QString &name, const QString &stem,
                               const QString &checkedStem = {})
{
    const QString base = QStringLiteral(":/res/InformationPanel/");
    const QString selector = QStringLiteral("QPushButton#") + name;
    const QString shift = QStringLiteral("margin-left: 1px; margin-top: 1px;");
    const QString dim = QStringLiteral("color: rgb(96,96,96);");
    QString css = selector
        + QStringLiteral(" {margin: 0px; border: none; color: rgb(192,192,192);"
                         "background-color: transparent;background-image: url(")
        + base + stem
        + QStringLiteral("normal.png);background-repeat: no-repeat;"
                         "background-position: center; }\n");
    // Hover before pressed, so the pressed look (the normal image, shifted) wins.
    css += headerRule(selector + QStringLiteral(":hover"),
                      base + stem + QStringLiteral("hover.png"));
    // Pressed has no picture of its own, so only the margins of 1px show that the button is down.
    css += headerRule(selector + QStringLiteral(":pressed"),
                      base + stem + QStringLiteral("normal.png"), shift);
    css += headerRule(selector + QStringLiteral(":disabled"),
                      base + stem + QStringLiteral("disabled.png"), dim);
    // The checked rules repeat all the states because :checked weighs as much as :hover and comes
    // later, so alone it would hide the hover picture. :checked:hover names two states and
    // therefore wins over both. A button without a checkedStem gets none of these rules.
    if (!checkedStem.isEmpty()) {
        css += headerRule(selector + QStringLiteral(":checked"),
                          base + checkedStem + QStringLiteral("normal.png"));
        css += headerRule(selector + QStringLiteral(":checked:hover"),
                          base + checkedStem + QStringLiteral("hover.png"));
        css += headerRule(selector + QStringLiteral(":checked:pressed"),
                          base + checkedStem + QStringLiteral("normal.png"), shift);
        css += headerRule(selector + QStringLiteral(":checked:disabled"),
                          base + checkedStem + QStringLiteral("disabled.png"), dim);
    }
    return css;
}

// The button is 23 x 23, larger than its 14 x 14 glyph, which the style sheet centres in it.
QPushButton *makeHeaderButton(const QString &name, const QString &styleSheet, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(23, 23);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setStyleSheet(styleSheet);
    return button;
}

} // namespace

/*
 * information panel / InformationFrameWidgetLayout
 * ├─ InformationHeaderFrame: "Information" title, stretch, edit (save) button, refresh button
 * └─ InformationBodyFrame (grid): Date, *File Name, Doctor Name, Patient Name, Hospital Name,
 *    then Comment over the full width
 */
void MainWindow::buildInformationPanel()
{
    auto *panelLayout = new QVBoxLayout(informationPanel);
    panelLayout->setObjectName(QStringLiteral("InformationFrameWidgetLayout"));
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QFrame(informationPanel);
    header->setObjectName(QStringLiteral("InformationHeaderFrame"));
    header->setContentsMargins(0, 0, 0, 0);
    header->setFixedHeight(24);
    header->setStyleSheet(
        QStringLiteral("QFrame#InformationHeaderFrame {background-color: transparent;"
                       "background-image: url(:/res/InformationPanel/header_background.png);"
                       "background-repeat: repeat-x;background-position: top left; }"));

    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setObjectName(QStringLiteral("InformationHeaderFrameLayout"));
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(5, 2, 0, 0);

    auto *title = new QLabel(QStringLiteral("Information"), header);
    title->setObjectName(QStringLiteral("InformationTitleLabel"));
    title->setStyleSheet(
        QStringLiteral("QLabel#InformationTitleLabel {padding-top: -2px; color: white; }"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setFixedHeight(24);
    headerLayout->addWidget(title, 0, Qt::AlignVCenter);
    headerLayout->addStretch();

    informationEditButton = makeHeaderButton(
        QStringLiteral("InformationEditButton"),
        headerButtonStyleSheet(QStringLiteral("InformationEditButton"),
                               QStringLiteral("button_edit_"), QStringLiteral("button_save_")),
        header);
    // Checkable is what makes the :checked pictures appear and isChecked() change with a click.
    // The handler is connected to clicked and not to toggled, so the setChecked calls further down
    // change the look without starting or saving an edit.
    informationEditButton->setCheckable(true);
    connect(informationEditButton, &QPushButton::clicked, this, &MainWindow::toggleInformationEdit);
    headerLayout->addWidget(informationEditButton);

    informationRefreshButton
        = makeHeaderButton(QStringLiteral("InformationRefreshButton"),
                           headerButtonStyleSheet(QStringLiteral("InformationRefreshButton"),
                                                  QStringLiteral("button_refresh_")),
                           header);
    connect(informationRefreshButton, &QPushButton::clicked, this,
            &MainWindow::rollbackInformation);
    headerLayout->addWidget(informationRefreshButton);

    auto *body = new QFrame(informationPanel);
    body->setObjectName(QStringLiteral("InformationBodyFrame"));
    body->setStyleSheet(
        QStringLiteral("QFrame#InformationBodyFrame {background-color: rgb(70, 70, 70); }"));
    // Maximum keeps the body from growing taller than its size hint when the panel has height to
    // spare.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *grid = new QGridLayout(body);

    // Each entry holds the address of a member pointer, so the loop can create the field and store
    // it in the window. The order here is the order on screen, and the names are those the style
    // rules select by.
    const struct
    {
        const char *labelName;
        const char *labelText;
        const char *fieldName;
        QLineEdit **field;
    } rows[] = {
        {"InformationDateLabel", "Date", "InformationDateEdit", &informationDateEdit},
        {"InformationFileNameLabel", "*File Name", "InformationFileNameEdit",
         &informationFileNameEdit},
        {"InformationDoctorNameLabel", "Doctor Name", "InformationDoctorNameEdit",
         &informationDoctorNameEdit},
        {"InformationPatientNameLabel", "Patient Name", "InformationPatientNameEdit",
         &informationPatientNameEdit},
        {"InformationHospitalNameLabel", "Hospital Name", "InformationHospitalNameEdit",
         &informationHospitalNameEdit},
    };
    int row = 0;
    for (const auto &r : rows) {
        grid->addWidget(
            makeFieldLabel(QLatin1String(r.labelName), QLatin1String(r.labelText), body), row, 0);
        *r.field = makeField<QLineEdit>("QLineEdit", QLatin1String(r.fieldName), body);
        grid->addWidget(*r.field, row, 1);
        ++row;
    }
    // This can only come after the loop, which creates the edit. The date is shown but not typed,
    // and the sidecar methods below leave it alone.
    informationDateEdit->setReadOnly(true);

    // The five fields fill rows 0 to 4, so the label goes to row 5 across both columns, and row++
    // moves the comment edit to row 6. A further entry in the table shifts both by itself.
    grid->addWidget(
        makeFieldLabel(QStringLiteral("InformationCommentLabel"), QStringLiteral("Comment"), body),
        row++, 0, 1, 2);
    informationCommentEdit
        = makeField<QTextEdit>("QTextEdit", QStringLiteral("InformationCommentEdit"), body);
    informationCommentEdit->setFixedHeight(80);
    grid->addWidget(informationCommentEdit, row, 0, 1, 2);

    panelLayout->addWidget(header);
    panelLayout->addWidget(body);
}

// The values typed for the next recording are set aside while stored files are reviewed (the
// page of the file is already on show).
void MainWindow::keepEntryValues()
{
    // The page number is cast straight to StationState::Page, so the enumerators must keep the
    // order of the pages in stackedPlayersWidget.
    station.review(StationState::Page(stackedPlayersWidget->currentIndex()), QString(),
                   fieldValues());
}

// A picture has no information on show: the fields are emptied and both buttons hidden, so no edit
// can be started from here. keepEntryValues must come first, as the typed values would be lost
// once the fields are cleared. The date field is not cleared.
void MainWindow::showImageInformation()
{
    keepEntryValues();
    informationFileNameEdit->clear();
    informationDoctorNameEdit->clear();
    informationPatientNameEdit->clear();
    informationHospitalNameEdit->clear();
    informationCommentEdit->clear();
    informationEditButton->hide();
    informationRefreshButton->hide();
}

// The entry values are set aside before the sidecar overwrites the fields. A movie always starts
// out of editing, with the button unchecked and the refresh button hidden, whatever state the last
// file left them in.
void MainWindow::showMovieInformation()
{
    keepEntryValues();
    readSidecarIntoFields();
    informationEditButton->show();
    informationEditButton->setChecked(false);
    informationRefreshButton->hide();
}

// Overwrites the five editable fields with what is stored for currentMediaPath, so anything typed
// and not saved is gone after this call.
void MainWindow::readSidecarIntoFields()
{
    const SidecarValues values = readSidecar(currentMediaPath);
    informationFileNameEdit->setText(values.fileName);
    informationDoctorNameEdit->setText(values.doctor);
    informationPatientNameEdit->setText(values.patient);
    informationHospitalNameEdit->setText(values.hospital);
    // Plain text in both directions, so a comment such as "a < b" is not taken for markup.
    informationCommentEdit->setPlainText(values.comment);
}

// The counterpart of readSidecarIntoFields; a value added to one has to be added to the other, or
// a save would drop it. The cause of a failure is passed on through error.
bool MainWindow::writeFieldsToSidecar(QString *error)
{
    SidecarValues values;
    values.fileName = informationFileNameEdit->text();
    values.doctor = informationDoctorNameEdit->text();
    values.patient = informationPatientNameEdit->text();
    values.hospital = informationHospitalNameEdit->text();
    values.comment = informationCommentEdit->toPlainText();
    return writeSidecar(currentMediaPath, values, error);
}

// Handles both meanings of the edit button. Qt changes the check state before it emits clicked, so
// checked means that an edit has just been asked for and unchecked that the fields are to be
// saved.
void MainWindow::toggleInformationEdit()
{
    if (informationEditButton->isChecked()) {
        // What is stored replaces whatever the fields show.
        readSidecarIntoFields();
        // The station is told only after the fields hold the stored values, so editing starts from
        // what is on disk.
        station.editStarted();
        applyStationState();
        return;
    }
    QString cause;
    if (!writeFieldsToSidecar(&cause)) {
        // Still editing: the values are only in the fields.
        informationEditButton->setChecked(true);
        QMessageBox box;
        // The cause follows after a blank line, and only when there is one.
        box.setText(tr("Could not save the information to\n") + sidecarPathFor(currentMediaPath)
                    + (cause.isEmpty() ? QString() : QStringLiteral("\n\n") + cause));
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        // Returning before editEnded leaves the station in its editing state, in step with the
        // button checked again above, so the next click tries to save once more.
        return;
    }
    station.editEnded();
    applyStationState();
}

// Gives up an edit: the stored values come back into the fields and nothing is written. Unchecking
// the button from code does not emit clicked, so toggleInformationEdit does not run and save.
void MainWindow::rollbackInformation()
{
    readSidecarIntoFields();
    informationEditButton->setChecked(false);
    station.editEnded();
    applyStationState();
}
