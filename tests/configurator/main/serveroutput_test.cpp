/*
 * Feeds byte chunks to ServerOutput through Qt Test data-driven slots, and checks four things: the
 * shown text drops escape sequences, a UTF-8 letter or an escape cut across chunks is joined, the
 * text stays at kCapacity and keeps its newest end, and lastLines returns the tail. Each _data
 * slot adds rows that its like-named slot reads back with QFETCH.
 */
#include "configurator_test.h"
#include "serveroutput.h"

class ServerOutputTest : public QObject {
    Q_OBJECT

private slots:
    // Chunks as the pipe may cut them; the text the person reads.
    void chunksMakeText_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("text");

        const QByteArray cyrillic = QString("Сервер").toUtf8();
        // Each of these letters takes two bytes in UTF-8, so left(3) ends in the middle of the
        // second letter, and the text must still come out whole.
        QTest::newRow("letter split") << QList<QByteArray> {cyrillic.left(3), cyrillic.mid(3)} << "Сервер";
        QTest::newRow("colours") << QList<QByteArray> {"\x1b[1;31merror\x1b[0m line\n"} << "error line\n";
        // The escape sequence is cut over three chunks, and still only the two letters around it
        // remain.
        QTest::newRow("colour split")
            << QList<QByteArray> {"a\x1b", "[3", "2mb\x1b[0", "m"} << "ab";
        // An escape with nothing after it yet is held back rather than shown, so only "x" reads.
        QTest::newRow("lone escape kept for later") << QList<QByteArray> {"x\x1b"} << "x";
    }

    void chunksMakeText()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, text);
        ServerOutput output;
        for (const QByteArray& chunk : chunks)
            output.append(chunk);
        QCOMPARE(output.text(), text);
    }

    void keepsTheNewestText()
    {
        ServerOutput output;
        const QByteArray line(1000, 'a');
        // 2000 lines of 1001 bytes each, so the size check passes only if the text was cut down to
        // kCapacity.
        for (int count = 0; count < 2000; ++count)
            output.append(line + '\n');
        output.append("last\n");
        QCOMPARE(output.text().size(), ServerOutput::kCapacity);
        // The end shows the last filler line followed by "last\n", so the oldest text was dropped,
        // not the newest.
        QVERIFY(output.text().endsWith("a\nlast\n"));
        output.clear();
        QCOMPARE(output.text(), QString());
    }

    void lastLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("last");
        QTest::newRow("fewer than asked") << "a\nb\n" << 5 << "a\nb\n";
        QTest::newRow("the last two") << "a\nb\nc\n" << 2 << "b\nc\n";
        // A text that does not end in a newline counts its last part as a line.
        QTest::newRow("unfinished line") << "a\nb" << 1 << "b";
        QTest::newRow("empty") << "" << 3 << "";
    }

    void lastLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, last);
        ServerOutput output;
        output.append(text.toUtf8());
        QCOMPARE(output.lastLines(lines), last);
    }
};

CONFIGURATOR_TEST_MAIN(ServerOutputTest)
#include "serveroutput_test.moc"
