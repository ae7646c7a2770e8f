// The option selector on its own, against the demo server: what the screen tests cannot arrange,
// two loads of one list under way at once.
#include "demo_server.h"

#include "app_settings.h"
#include "option_selector.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString optionsPath = QStringLiteral("/api/Options/GetValue");

QStringList descriptions(OptionSelector &selector)
{
    QStringList texts;
    for (const Option &option : selector.options()->rows())
        texts << option.description.value_or(QString());
    return texts;
}

} // namespace

class OptionSelectorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen(0));
        AppSettings::set({m_server.site(), QString::number(m_server.port()), m_server.site(), QString()});
    }

    // When a second load overtakes the first, the answer that arrives last decides the list, even
    // though it answers the earlier request. The chosen position outlives every reload; what the
    // selector shows and sends follows the list in place.
    void lastAnswerDecidesTheList()
    {
        OptionSelector selector(QStringLiteral("Errro al recuperar Agencias"), nullptr);
        QSignalSpy failures(&selector, &OptionSelector::loadFailed);
        selector.choose(1);

        DemoResponse early = DemoResponse::json(200, R"({"result":1,"data":[{"optionid":5,"description":"early"}]})");
        early.held = true;
        m_server.script(optionsPath, early, 1);
        m_server.script(optionsPath,
                        DemoResponse::json(200,
                                           R"({"result":1,"data":[{"optionid":7,"description":"A"},)"
                                           R"({"optionid":9,"description":"B"}]})"),
                        1);
        const OptionParm parm{QStringLiteral("3"), QStringLiteral("42"), QStringLiteral("8")};
        selector.load(parm);
        QTRY_COMPARE(m_server.requestsTo(optionsPath).size(), 1); // the first one is held at the server
        selector.load(parm);

        QTRY_COMPARE(descriptions(selector), (QStringList{"A", "B"}));
        QCOMPARE(selector.shownPosition(), 1);
        QCOMPARE(selector.chosenId(), "9");

        m_server.releaseHeld();
        QTRY_COMPARE(descriptions(selector), QStringList{"early"});
        QCOMPARE(selector.chosenPosition(), 1);
        QCOMPARE(selector.shownPosition(), -1);
        QCOMPARE(selector.chosenId(), QString());
        QCOMPARE(failures.count(), 0);
    }

private:
    DemoServer m_server;
};

QTEST_MAIN(OptionSelectorTest)
#include "test_option_selector.moc"
