#pragma once

// Reaches the main window's parts by what a user sees: actions by text (and shortcut where two
// share a text), widgets by object name; and reads style sheets rule by rule.
#include "mainwindow.h"

#include <QtTest>
#include <QtWidgets>

namespace MenuProbe {

// The window's real settings store, as the program's start-up sets it.
inline void useProgramSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
}

inline QAction *action(QWidget *window, const QString &text, const QKeySequence &shortcut = {})
{
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text && (shortcut.isEmpty() || a->shortcut() == shortcut))
            return a;
    }
    return nullptr;
}

template<typename T> T *widget(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

// One style sheet as selector -> declarations ("name: value"), in source order.
struct StyleRule
{
    QString selector;
    QMap<QString, QString> declarations;
};

inline QList<StyleRule> parseStyleSheet(const QString &css)
{
    QList<StyleRule> rules;
    static const QRegularExpression ruleExpr(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    auto it = ruleExpr.globalMatch(css);
    while (it.hasNext()) {
        const auto m = it.next();
        StyleRule rule;
        rule.selector = m.captured(1).simplified();
        const QStringList parts = m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const int colon = part.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            rule.declarations.insert(part.left(colon).trimmed(), part.mid(colon + 1).simplified());
        }
        rules.append(rule);
    }
    return rules;
}

inline const StyleRule *findRule(const QList<StyleRule> &rules, const QString &selector)
{
    for (const StyleRule &rule : rules) {
        if (rule.selector == selector)
            return &rule;
    }
    return nullptr;
}

// Every url(...) of a style sheet.
inline QStringList styleSheetUrls(const QString &css)
{
    QStringList urls;
    static const QRegularExpression urlExpr(QStringLiteral("url\\(([^)]*)\\)"));
    auto it = urlExpr.globalMatch(css);
    while (it.hasNext())
        urls.append(it.next().captured(1).trimmed());
    return urls;
}

// Collects the style-sheet parser's complaints while alive (Qt reports them as warnings,
// "Could not parse ... stylesheet ...", when a widget with a broken sheet is polished).
class StyleSheetWarnings
{
public:
    StyleSheetWarnings()
    {
        collected().clear();
        previous() = qInstallMessageHandler(&StyleSheetWarnings::handler);
    }
    ~StyleSheetWarnings() { qInstallMessageHandler(previous()); }
    QStringList warnings() const { return collected(); }

private:
    static QStringList &collected()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String("Could not parse"), Qt::CaseInsensitive))
            collected().append(message);
        if (previous())
            previous()(type, context, message);
    }
};

} // namespace MenuProbe
