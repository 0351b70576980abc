/*
 * Tests the tag setup dialog against the tag model. Each test builds a channel, device and group
 * tree holding a sibling tag "Tag_2", then opens the dialog over a scratch tag whose parent is
 * that group. It drives the widgets by object name and presses OK. Data-driven slots check several
 * things: how the register type enables widgets, sets the function labels and caps the segment
 * length; how byte order, address and segment ranges follow the value type and each other; and
 * that a transformation survives only where the table keeps it. Refused forms must warn, stay open
 * and leave the tag untouched. Accepted forms must emit the count before the list, and the
 * server's ApplyTag and an exported file must both reproduce the same settings.
 */
#include "configurator_test.h"
#include "scripted_prompt.h"
#include "tagsetupdialog.h"
#include "texts.h"

#include "channeldata.h"
#include "csvimporter.h"
#include "dataconversion.h"
#include "datag.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "itembuilder.h"
#include "itempayloads.h"
#include "support/source_limit_ends.h"
#include "tagsettingtexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// Channel, device and a group holding the tag "Tag_2"; the tag under test is
// a scratch tag whose parent is the group, as the main window hands it over.
struct TagInGroup {
    // The root owns every node appended under it. The scratch tag is a member, not a child:
    // SetParent lets the dialog see the group and its sibling, while the group's children stay
    // just Tag_2.
    CTreeItemRoot root;
    CGroupInfo* group = nullptr;
    CDATagInfo scratch;

    TagInGroup()
    {
        auto* channel = new CChannelInfo();
        channel->Init();
        root.AppendChild(channel);
        auto* device = new CDeviceInfo();
        channel->AppendChild(device);
        group = new CGroupInfo();
        device->AppendChild(group);
        auto* sibling = new CDATagInfo();
        sibling->Rename("Tag_2");
        sibling->Addr = 100;
        group->AppendChild(sibling);
        scratch.Rename("Tag_1");
        scratch.Addr = 1;
        scratch.SetParent(group);
    }
};

// A dialog over a tag, initialised as the main window does.
struct OpenDialog {
    // This member is declared before dialog because the dialog is constructed with the address of
    // this pointer. Members initialise in declaration order, so reordering them would hand the
    // dialog an unset pointer.
    CDATagInfo* tag;
    TagSetupDialog dialog;
    QList<QString> emitted; // the list the last OK emitted

    // edit chooses between editing an existing tag and adding new ones. It decides which count is
    // emitted and whether the count box is shown.
    OpenDialog(CDATagInfo* edited, bool edit)
        : tag(edited)
        , dialog(&tag, edit)
    {
        // The dialog is the connection's context, so the lambda is dropped with the dialog. The
        // bool is ignored here; acceptEmitsTheCountThenTheList checks it.
        QObject::connect(&dialog, &TagSetupDialog::signalInfoTag, &dialog,
                         [this](QList<QString> info, bool) { emitted = info; });
        // Init fills the widgets from the tag. show makes the dialog visible, so a refused OK can
        // be seen to leave it open.
        dialog.Init();
        dialog.show();
    }

    template <class Widget>
    Widget* widget(const char* name)
    {
        // A missing widget aborts the whole run with qFatal rather than failing one test, since
        // every caller dereferences the result at once.
        auto* found = dialog.findChild<Widget*>(name);
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QComboBox* combo(const char* name) { return widget<QComboBox>(name); }
    QSpinBox* spin(const char* name) { return widget<QSpinBox>(name); }
    QLineEdit* edit(const char* name) { return widget<QLineEdit>(name); }
    QString label(const char* name) { return widget<QLabel>(name)->text(); }

    void clickOk() { widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }

    // Types over the field's text as a person does.
    void type(const char* name, const QString& text)
    {
        // Focus and Ctrl+A select the whole text, so the typed keys replace it. keyClicks sends
        // each character through the field's key handling, which setText skips.
        QLineEdit* field = edit(name);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
};

// The transformation's and emulation's settings as the table keeps them.
QString SettingTexts(const CDATagInfo& tag)
{
    const TagSettingTexts settings = SettingTextsOf(tag);
    QStringList texts;
    // The transformation texts come first and the emulation text last, joined by '/' so that one
    // comparison covers them all.
    for (const std::wstring& text : settings.transform)
        texts << QString::fromStdWString(text);
    texts << QString::fromStdWString(settings.emulation);
    return texts.join('/');
}

// Every setting the emitted list carries, as one text; coils and discrete
// inputs have no value type or byte order.
QString SettingsText(const CDATagInfo& tag)
{
    // Coils and discrete inputs print '-'. A value type or byte order left in the model, which the
    // list doesn't carry, then cannot make two otherwise equal tags differ.
    const QString valueType =
        ModbusTypes::IsRegister(tag.RegType) ? QString("%1/%2").arg(tag.ValType).arg(tag.ByteOrder) : QString("-");
    // The read, write and group-write flags are printed with no spaces between them, as %5%6%7.
    return QString("%1 %2 %3 %4 %5%6%7 %8 %9 %10 %11")
        .arg(QString::fromStdString(tag.GetName()))
        .arg(tag.RegType)
        .arg(tag.Addr)
        .arg(valueType)
        .arg(tag.bRead)
        .arg(tag.bWrite)
        .arg(tag.bWriteGroup)
        .arg(tag.RegsInSegment)
        .arg(tag.SegmentPos)
        .arg(tag.TransformType)
        .arg(tag.EmulType)
        + " " + SettingTexts(tag);
}

std::string ExportText(CTreeItemRoot& root)
{
    // This is the same stream export as TableOf, converted to UTF-8 so that two trees compare as
    // plain strings.
    std::wostringstream out;
    CCsvLoader(&root).Export(out);
    return DataConversion::wstringtoUTF8(out.str());
}

// The server applies the dialog's emitted list to the tag's settings, and
// the file written with the tag reads back unchanged.
void ExpectServerAndFileAgree(TagInGroup& tree, const QList<QString>& list)
{
    // These are the two fields the server reads before the emitted list: field 0 is the group's
    // path in the tree TagInGroup builds, and field 1 is the kind 4.
    QString payload = "Channel_0.Device_0.Group_0;4";
    for (const QString& field : list)
        payload += ";" + field;
    CDATag applied;
    // ApplyTag must accept the payload and fill applied from it. A refusal fails the check and
    // returns.
    QVERIFY(ApplyTag(CItemPayload(payload.toStdString()), applied));
    CDATagInfo configured(&applied); // the server polls the configured address less one
    configured.Addr = applied.ConfiguredAddr();
    // Comparing through SettingsText means only the settings the list carries have to match.
    QCOMPARE(SettingsText(configured), SettingsText(tree.scratch));

    // A copy goes into the group so that the export holds the accepted tag. The scratch tag itself
    // stays outside the tree.
    QVERIFY(tree.group->AppendChild(new CDATagInfo(&tree.scratch)));
    // The table goes through a real file in a temporary folder removed at the end of the scope.
    // This exercises both the file writer and Load, not only the stream export.
    QTemporaryDir folder;
    const std::string path = folder.filePath("table.csv").toStdString();
    QVERIFY(CCsvLoader(&tree.root).Export(path));
    CTreeItemRoot loaded;
    QVERIFY(CCsvLoader(&loaded).Load(path, true));
    // Re-exporting the loaded tree and comparing it with the original export catches any field the
    // file loses or alters.
    QCOMPARE(ExportText(loaded), ExportText(tree.root));
}

// Form edits of the round-trip table: each leaves a form the model accepts.
struct FormCase {
    const char* name;
    // Sets widgets on an already open form; OK is pressed afterwards by the test.
    std::function<void(OpenDialog&)> fill;
};


const std::vector<FormCase>& AcceptedForms()
{
    // The cases are built once and shared. The _data slot names its rows after them, and the test
    // looks them up by row index, so the order must not change between the two.
    static const std::vector<FormCase> cases = {
        {"defaults", [](OpenDialog&) {}},
        {"holding Вещ64 BA DC FE HG, factor, sine",
         [](OpenDialog& form) {
             // Combo indexes are the model's enum values, so each box is set straight from its
             // enum.
             form.combo("regTypeBox")->setCurrentIndex(MB_HOLDING_REGISTER);
             // 65533 is the highest address a holding Вещ64 gets in
             // addressRangeEndsAtTheLastRegister, so this case sits at the upper edge.
             form.spin("addrBox")->setValue(65533);
             form.combo("valTypeBox")->setCurrentIndex(MB_FLOAT64);
             // For Вещ64, index 2 is the order the case name shows, as
             // byteOrderFollowsTheStoredOrder also expects.
             form.combo("byteOrderBox")->setCurrentIndex(2);
             // Group write 0 selects single writes, which is function 6 for holding registers.
             form.combo("writeGroupBox")->setCurrentIndex(0);
             form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_FACTOR);
             form.edit("factorEdit")->setText("-2.5");
             form.combo("emulTypeBox")->setCurrentIndex(EMUL_SIN);
             form.spin("periodBox")->setValue(60);
         }},
        {"input Цел16(знак) in a segment, line scale, constant",
         [](OpenDialog& form) {
             form.combo("valTypeBox")->setCurrentIndex(MB_INT16);
             // 123 is the longest register segment. A length of 12 allows offsets up to 10, so 123
             // allows up to 121, the offset set next.
             form.spin("regsInSegmentBox")->setValue(123);
             form.spin("segmentPosBox")->setValue(121);
             form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_LINE_SCALE);
             // The source limits span the whole Цел16(знак) range, and the constant sits at its
             // lower end.
             form.edit("srcMinEdit")->setText("-32768");
             form.edit("srcMaxEdit")->setText("32767");
             form.edit("dstMinEdit")->setText("0");
             form.edit("dstMaxEdit")->setText("1.5");
             form.edit("constEdit")->setText("-32768");
         }},
        {"input Младший байт with a factor",
         [](OpenDialog& form) {
             form.combo("valTypeBox")->setCurrentIndex(MB_LOW_BYTE);
             form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_FACTOR);
             // 100000 is the largest factor taken; refusesWhatTheModelRefuses shows 100001
             // refused.
             form.edit("factorEdit")->setText("100000");
         }},
        {"holding Бит15 read-only, random",
         [](OpenDialog& form) {
             form.combo("regTypeBox")->setCurrentIndex(MB_HOLDING_REGISTER);
             form.combo("valTypeBox")->setCurrentIndex(MB_BIT15);
             // Write index 0 turns writing off, leaving the tag read-only.
             form.combo("writeBox")->setCurrentIndex(0);
             form.combo("emulTypeBox")->setCurrentIndex(EMUL_RANDOM);
         }},
        {"coil in a segment of 2000",
         [](OpenDialog& form) {
             form.combo("regTypeBox")->setCurrentIndex(MB_COIL);
             // 2000 is the coil segment limit. By the same rule of length minus 2, offset 1998 is
             // the highest allowed.
             form.spin("regsInSegmentBox")->setValue(2000);
             form.spin("segmentPosBox")->setValue(1998);
             form.edit("constEdit")->setText("1");
         }},
        {"discrete input renamed",
         [](OpenDialog& form) {
             form.combo("regTypeBox")->setCurrentIndex(MB_DISCRETE_INPUT);
             form.edit("nameEdit")->setText("Давление");
         }},
    };
    return cases;
}

using FormFill = std::function<void(OpenDialog&)>;

} // namespace

// Registering FormFill lets the QTest data columns hold form closures.
Q_DECLARE_METATYPE(FormFill)

class TagSetupDialogTest : public QObject {
    Q_OBJECT

private slots:
    void registerTypeSetsWidgetsAndLabels_data()
    {
        QTest::addColumn<int>("regType");
        QTest::addColumn<int>("write");
        QTest::addColumn<int>("writeGroup");
        QTest::addColumn<bool>("valueTypeEnabled");
        QTest::addColumn<bool>("writeEnabled");
        QTest::addColumn<bool>("writeGroupEnabled");
        QTest::addColumn<QString>("readLabel");
        QTest::addColumn<QString>("writeLabel");
        QTest::addColumn<int>("longestSegment");

        // Index 0 is the discrete input. It is read-only with function 2, and like coils its
        // segments may reach 2000, where registers stop at 123.
        QTest::newRow("discrete input") << 0 << 1 << 1 << false << false << false << "Чтение (функция 2)"
                                        << "Запись (-)" << 2000;
        QTest::newRow("coil, group write") << 1 << 1 << 1 << false << true << true << "Чтение (функция 1)"
                                           << "Запись (функция 15)" << 2000;
        QTest::newRow("coil, single write") << 1 << 1 << 0 << false << true << true << "Чтение (функция 1)"
                                            << "Запись (функция 5)" << 2000;
        QTest::newRow("input register") << 2 << 1 << 1 << true << false << false << "Чтение (функция 4)"
                                        << "Запись (-)" << 123;
        QTest::newRow("holding, group write") << 3 << 1 << 1 << true << true << true << "Чтение (функция 3)"
                                              << "Запись (функция 16)" << 123;
        QTest::newRow("holding, single write") << 3 << 1 << 0 << true << true << true << "Чтение (функция 3)"
                                               << "Запись (функция 6)" << 123;
        // With writing off, the group-write box is disabled, yet the write label still names
        // function 16.
        QTest::newRow("holding, no write") << 3 << 0 << 1 << true << true << false << "Чтение (функция 3)"
                                           << "Запись (функция 16)" << 123;
    }

    void registerTypeSetsWidgetsAndLabels()
    {
        QFETCH(int, regType);
        QFETCH(int, write);
        QFETCH(int, writeGroup);
        TagInGroup tree;
        OpenDialog form(&tree.scratch, false);
        form.combo("regTypeBox")->setCurrentIndex(regType);
        form.combo("writeBox")->setCurrentIndex(write);
        form.combo("writeGroupBox")->setCurrentIndex(writeGroup);

        // Value type and byte order share one expected flag, since the data rows enable both only
        // for registers.
        QTEST(form.combo("valTypeBox")->isEnabled(), "valueTypeEnabled");
        QTEST(form.combo("byteOrderBox")->isEnabled(), "valueTypeEnabled");
        QTEST(form.combo("writeBox")->isEnabled(), "writeEnabled");
        QTEST(form.combo("writeGroupBox")->isEnabled(), "writeGroupEnabled");
        QTEST(form.label("readlabel"), "readLabel");
        QTEST(form.label("writelabel"), "writeLabel");
        QTEST(form.spin("regsInSegmentBox")->maximum(), "longestSegment");
        QVERIFY(form.combo("readBox")->isEnabled());
        // Reading stays available for every row, and the offset box stays disabled with the form's
        // starting segment length.
        QVERIFY(!form.spin("segmentPosBox")->isEnabled());
    }

    void byteOrderFollowsTheStoredOrder_data()
    {
        QTest::addColumn<int>("valType");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("accepted");

        // A stored order falls back to what the type shows. Stored 2 on Цел16 shows BA and is
        // saved as 1. Stored 7 on Вещ64 shows BA DC FE HG and is saved as 2.
        QTest::newRow("Цел16, 2") << int(MB_UINT16) << 2 << "BA" << 1;
        QTest::newRow("Вещ32, 2") << int(MB_FLOAT32) << 2 << "BA DC" << 2;
        QTest::newRow("Вещ64, 7") << int(MB_FLOAT64) << 7 << "BA DC FE HG" << 2;
        QTest::newRow("Цел32, 3") << int(MB_UINT32) << 3 << "DC BA" << 3;
        QTest::newRow("Цел16(знак), 0") << int(MB_INT16) << 0 << "AB" << 0;
        // Bit and byte types show an empty, disabled box and save kNoByteOrder, whatever order was
        // stored.
        QTest::newRow("Бит3, 2") << int(MB_BIT0 + 3) << 2 << "" << int(CDATagInfo::kNoByteOrder);
        QTest::newRow("Старший байт, 1") << int(MB_HIGH_BYTE) << 1 << "" << int(CDATagInfo::kNoByteOrder);
    }

    void byteOrderFollowsTheStoredOrder()
    {
        QFETCH(int, valType);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        TagInGroup tree;
        tree.scratch.ByteOrder = static_cast<std::uint8_t>(stored);
        OpenDialog form(&tree.scratch, true);
        // The value type changes after opening, so the shown order comes from the stored order and
        // the new type together.
        form.combo("valTypeBox")->setCurrentIndex(valType);

        QCOMPARE(form.combo("byteOrderBox")->currentText(), shown);
        QCOMPARE(form.combo("byteOrderBox")->isEnabled(), !shown.isEmpty());
        form.clickOk();
        QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(int(tree.scratch.ValType), valType);
        QTEST(int(tree.scratch.ByteOrder), "accepted");
    }

    void segmentLengthLimitsTheOffset()
    {
        TagInGroup tree;
        tree.scratch.RegsInSegment = 10;
        tree.scratch.SegmentPos = 9;
        OpenDialog form(&tree.scratch, true);
        QSpinBox* length = form.spin("regsInSegmentBox");
        QSpinBox* offset = form.spin("segmentPosBox");
        QCOMPARE(offset->value(), 9); // valid in the model, shown as stored

        // A new length resets the offset to 0 and caps it at the length minus 2, so 12 gives 10.
        length->setValue(12);
        QCOMPARE(offset->value(), 0);
        QCOMPARE(offset->maximum(), 10);
        QVERIFY(offset->isEnabled());
        // After switching to holding registers the offset is disabled, and it stays disabled at
        // length 2. Setting 124 is clamped to the register maximum of 123, which enables it again.
        form.combo("regTypeBox")->setCurrentIndex(MB_HOLDING_REGISTER);
        QVERIFY(!offset->isEnabled());
        length->setValue(2);
        QVERIFY(!offset->isEnabled());
        length->setValue(124);
        QCOMPARE(length->value(), 123);
        QVERIFY(offset->isEnabled());
    }

    void addressRangeEndsAtTheLastRegister_data()
    {
        QTest::addColumn<int>("regType");
        QTest::addColumn<int>("valType");
        QTest::addColumn<int>("segment");
        QTest::addColumn<int>("highestAddr");

        // A segment of L items caps the address at 65537 minus L, so 2000 gives 63537 and 123
        // gives 65414. Without a segment, holding Вещ64 stops at 65533, while input Вещ32 and
        // Старший байт reach 65535.
        QTest::newRow("holding Вещ64") << int(MB_HOLDING_REGISTER) << int(MB_FLOAT64) << 0 << 65533;
        QTest::newRow("input Вещ32") << int(MB_INPUT_REGISTER) << int(MB_FLOAT32) << 0 << 65535;
        QTest::newRow("holding Старший байт") << int(MB_HOLDING_REGISTER) << int(MB_HIGH_BYTE) << 0 << 65535;
        QTest::newRow("coil, segment 2000") << int(MB_COIL) << int(MB_FLOAT64) << 2000 << 63537;
        QTest::newRow("input Цел16, segment 123") << int(MB_INPUT_REGISTER) << int(MB_UINT16) << 123 << 65414;
    }

    // Typed as keys: an address past the range is not taken, and what the
    // dialog takes the model accepts.
    void addressRangeEndsAtTheLastRegister()
    {
        QFETCH(int, regType);
        QFETCH(int, valType);
        QFETCH(int, segment);
        QFETCH(int, highestAddr);
        TagInGroup tree;
        OpenDialog form(&tree.scratch, false);
        form.combo("regTypeBox")->setCurrentIndex(regType);
        form.combo("valTypeBox")->setCurrentIndex(valType);
        form.spin("regsInSegmentBox")->setValue(segment);
        QSpinBox* addr = form.spin("addrBox");
        QCOMPARE(addr->maximum(), highestAddr);

        // Keyboard entry is checked as well as setValue: typing 65535 and tabbing away must not
        // leave a value above the maximum.
        addr->setFocus();
        addr->selectAll();
        QTest::keyClicks(addr, "65535");
        QTest::keyClick(addr, Qt::Key_Tab);
        QVERIFY(addr->value() <= highestAddr);
        addr->setValue(highestAddr);
        form.clickOk();
        QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(int(tree.scratch.Addr), highestAddr);
        // FitsAddressSpace confirms that the model accepts the highest address the box offers.
        QVERIFY(tree.scratch.FitsAddressSpace());
    }

    void addressLimitsTheSegment()
    {
        TagInGroup tree;
        OpenDialog form(&tree.scratch, false);
        form.combo("regTypeBox")->setCurrentIndex(MB_COIL);
        form.spin("addrBox")->setValue(65000);
        // 65537 minus 65000 leaves 537 coils. At address 100, the coil limit of 2000 binds
        // instead.
        QCOMPARE(form.spin("regsInSegmentBox")->maximum(), 537);
        form.spin("addrBox")->setValue(100);
        QCOMPARE(form.spin("regsInSegmentBox")->maximum(), 2000);
    }

    void transformationOnlyWhereTheFileKeepsIt_data()
    {
        QTest::addColumn<int>("regType");
        QTest::addColumn<int>("valType");
        QTest::addColumn<bool>("kept");

        // Discrete inputs, coils and Бит0 drop the transformation, while Старший байт and Вещ64
        // registers keep it.
        QTest::newRow("discrete input") << int(MB_DISCRETE_INPUT) << int(MB_FLOAT32) << false;
        QTest::newRow("coil") << int(MB_COIL) << int(MB_FLOAT32) << false;
        QTest::newRow("holding Бит0") << int(MB_HOLDING_REGISTER) << int(MB_BIT0) << false;
        QTest::newRow("holding Старший байт") << int(MB_HOLDING_REGISTER) << int(MB_HIGH_BYTE) << true;
        QTest::newRow("input Вещ64") << int(MB_INPUT_REGISTER) << int(MB_FLOAT64) << true;
    }

    void transformationOnlyWhereTheFileKeepsIt()
    {
        QFETCH(int, regType);
        QFETCH(int, valType);
        QFETCH(bool, kept);
        TagInGroup tree;
        // The tag starts with a factor transformation, holding both the type and its object.
        tree.scratch.TransformType = TRANSFORM_FACTOR;
        tree.scratch.Transform = CDATagInfo::New_Transform(TRANSFORM_FACTOR, nullptr);
        OpenDialog form(&tree.scratch, true);
        form.combo("regTypeBox")->setCurrentIndex(regType);
        form.combo("valTypeBox")->setCurrentIndex(valType);

        QCOMPARE(form.widget<QGroupBox>("transformGroupBox")->isEnabled(), kept);
        form.clickOk();
        // Accepting the form while the group is disabled clears both the type and the object.
        QCOMPARE(tree.scratch.TransformType, kept ? TRANSFORM_FACTOR : TRANSFORM_NONE);
        QCOMPARE(tree.scratch.Transform != nullptr, kept);
    }

    void transformationObjectReplacedOnlyWhenItsTypeChanges()
    {
        TagInGroup tree;
        tree.scratch.TransformType = TRANSFORM_LINE_SCALE;
        tree.scratch.Transform = CDATagInfo::New_Transform(TRANSFORM_LINE_SCALE, nullptr);
        // The raw pointer records the object, so the test can check that an edit keeping the type
        // reuses it.
        CTransformationInfo* scale = tree.scratch.Transform.get();
        {
            OpenDialog form(&tree.scratch, true);
            // A fresh line scale shows a source maximum of 1000.
            QCOMPARE(form.edit("srcMaxEdit")->text(), QString("1000"));
            form.edit("srcMaxEdit")->setText("500");
            form.clickOk();
        }
        // With the type kept, the object is updated in place: the pointer is unchanged and SrcMax
        // becomes 500.
        QCOMPARE(tree.scratch.Transform.get(), scale);
        QCOMPARE(static_cast<CTransform_LineScaleData*>(scale)->SrcMax, 500.0f);

        OpenDialog form(&tree.scratch, true);
        form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_FACTOR);
        form.edit("factorEdit")->setText("2.5");
        form.clickOk();
        // A different type replaces the object, and dynamic_cast confirms the new one is a factor.
        auto* factor = dynamic_cast<CTransform_FactorData*>(tree.scratch.Transform.get());
        QVERIFY(factor);
        QCOMPARE(factor->Factor, 2.5f);
        QCOMPARE(tree.scratch.TransformType, TRANSFORM_FACTOR);
    }

    void boxesAdmitOnlyWhatTheModelTakes()
    {
        TagInGroup tree;
        OpenDialog form(&tree.scratch, false);
        QCOMPARE(form.spin("addrBox")->minimum(), 1);
        QCOMPARE(form.spin("addrBox")->maximum(), 65535);
        QSpinBox* period = form.spin("periodBox");
        // The period box clamps to 1..60, so -5 becomes 1 and 61 becomes 60.
        period->setValue(-5);
        QCOMPARE(period->value(), 1);
        period->setValue(61);
        QCOMPARE(period->value(), 60);
        // spinBox_5 is the count of tags to add, shown only when adding; it ranges over 1..250000.
        QCOMPARE(form.spin("spinBox_5")->minimum(), 1);
        QCOMPARE(form.spin("spinBox_5")->maximum(), 250000);
    }

    void refusesWhatTheModelRefuses_data()
    {
        using Fill = FormFill;
        QTest::addColumn<Fill>("fill");
        QTest::addColumn<QString>("warning");

        // TagFieldRefused takes the refused field's label as its argument.
        const QString field = Texts::TagFieldRefused;
        // Each helper returns a FormFill closure. Captures are by value because the closures run
        // after this data slot has returned.
        auto lineScale = [](const char* srcMin, const char* srcMax, const char* dstMin, const char* dstMax) {
            return Fill([=](OpenDialog& form) {
                form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_LINE_SCALE);
                form.edit("srcMinEdit")->setText(srcMin);
                form.edit("srcMaxEdit")->setText(srcMax);
                form.edit("dstMinEdit")->setText(dstMin);
                form.edit("dstMaxEdit")->setText(dstMax);
            });
        };
        auto factor = [](const char* text) {
            return Fill([=](OpenDialog& form) {
                form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_FACTOR);
                form.edit("factorEdit")->setText(text);
            });
        };
        auto name = [](const QString& text) {
            return Fill([=](OpenDialog& form) { form.edit("nameEdit")->setText(text); });
        };
        QTest::newRow("equal device limits")
            << lineScale("10", "10", "0", "1")
            << field.arg("Шкала значений из устройства: Максимум");
        // On Цел16, a device minimum of -1 lies outside the type's range, so the minimum field is
        // named.
        QTest::newRow("device limit outside Цел16") << Fill([=](OpenDialog& form) {
            form.combo("valTypeBox")->setCurrentIndex(MB_UINT16);
            lineScale("-1", "10", "0", "1")(form);
        }) << field.arg("Шкала значений из устройства: Минимум");
        QTest::newRow("factor 0") << factor("0") << field.arg("Множитель");
        QTest::newRow("factor not a number") << factor("два") << field.arg("Множитель");
        QTest::newRow("factor too large") << factor("100001") << field.arg("Множитель");
        QTest::newRow("constant 70000 on Цел16(знак)") << Fill([](OpenDialog& form) {
            form.combo("valTypeBox")->setCurrentIndex(MB_INT16);
            form.edit("constEdit")->setText("70000");
        }) << field.arg("Константа");
        QTest::newRow("constant not a number")
            << Fill([](OpenDialog& form) { form.edit("constEdit")->setText("x"); }) << field.arg("Константа");
        QTest::newRow("name with a dot") << name("a.b") << QString(Texts::NameInvalid);
        QTest::newRow("name with a separator") << name("a;b") << QString(Texts::NameInvalid);
        QTest::newRow("name of 65 characters") << name(QString(65, 'x')) << QString(Texts::NameInvalid);
        // Index -1 clears the value-type selection.
        QTest::newRow("no value type")
            << Fill([](OpenDialog& form) { form.combo("valTypeBox")->setCurrentIndex(-1); })
            << field.arg("Тип значения");
        // Tag_2 is the sibling TagInGroup puts in the group, so adding under that name is refused.
        QTest::newRow("a sibling's name") << name("Tag_2") << QString(Texts::NameTaken);
    }

    void refusesWhatTheModelRefuses()
    {
        QFETCH(FormFill, fill);
        QFETCH(QString, warning);
        // The prompt is created before the dialog so it records every message the dialog raises.
        ScriptedPrompt prompt;
        TagInGroup tree;
        // The settings are captured before opening, to show that neither the refused OK nor Cancel
        // changes the tag.
        const QString before = SettingsText(tree.scratch);
        OpenDialog form(&tree.scratch, false);
        QSignalSpy lists(&form.dialog, &TagSetupDialog::signalInfoTag);
        QSignalSpy counts(&form.dialog, &TagSetupDialog::signalInfoCountTag);
        fill(form);
        form.clickOk();

        // Exactly one warning must appear, with the expected text, and it must be titled Внимание.
        QCOMPARE(prompt.textsOf("warn"), QStringList{warning});
        QCOMPARE(prompt.calls.first().title, QString("Внимание"));
        // A refused OK keeps the dialog open with the Rejected result, and neither signal is
        // emitted.
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(form.dialog.result(), int(QDialog::Rejected));
        QCOMPARE(lists.count() + counts.count(), 0);
        QCOMPARE(SettingsText(tree.scratch), before);
        // No transformation object is created, even when the form chose one.
        QVERIFY(!tree.scratch.Transform);

        // Cancel after a refusal closes the dialog and still emits nothing.
        form.widget<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!form.dialog.isVisible());
        QCOMPARE(lists.count() + counts.count(), 0);
        QCOMPARE(SettingsText(tree.scratch), before);
    }

    void editKeepsItsOwnName()
    {
        ScriptedPrompt prompt;
        TagInGroup tree;
        // The copy of Tag_2 has the group as parent without being its child, so its own name is
        // also present among the siblings.
        CDATagInfo copyOfSibling(static_cast<CDATagInfo*>(tree.group->FindChildByName("Tag_2")));
        copyOfSibling.SetParent(tree.group);
        OpenDialog form(&copyOfSibling, true);
        form.edit("nameEdit")->clear(); // an empty name falls back to the old one
        form.clickOk();
        QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
        // No prompt appears: an edited tag that keeps its name is not refused as taken.
        QVERIFY(prompt.calls.isEmpty());
    }

    void acceptEmitsTheCountThenTheList_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("entered");
        QTest::addColumn<int>("count");
        // Adding emits the entered 250; editing with the same 250 entered emits 1.
        QTest::newRow("adding") << false << 250 << 250;
        QTest::newRow("editing") << true << 250 << 1;
    }

    void acceptEmitsTheCountThenTheList()
    {
        QFETCH(bool, edit);
        QFETCH(int, entered);
        TagInGroup tree;
        OpenDialog form(&tree.scratch, edit);
        QStringList order;
        int count = 0;
        QList<QString> list;
        connect(&form.dialog, &TagSetupDialog::signalInfoCountTag, this, [&](int value) {
            order << "count";
            count = value;
        });
        connect(&form.dialog, &TagSetupDialog::signalInfoTag, this, [&](QList<QString> info, bool flag) {
            order << "list";
            list = info;
            // The flag sent with the list must be true for both adding and editing.
            QVERIFY(flag);
        });
        // The count box and its label are visible only when adding.
        QCOMPARE(form.spin("spinBox_5")->isVisible(), !edit);
        QCOMPARE(form.widget<QLabel>("label_23")->isVisible(), !edit);
        form.spin("spinBox_5")->setValue(entered);
        form.edit("nameEdit")->setText("Температура");
        form.clickOk();

        // The count signal must come before the list.
        QCOMPARE(order, (QStringList{"count", "list"}));
        QTEST(count, "count");
        QCOMPARE(list.size(), 19); // the kinds twice each, then their five settings texts
        QCOMPARE(list.first(), QString("Температура"));
        QCOMPARE(list[10], list[11]);
        QCOMPARE(list[12], list[13]);
    }

    void acceptedTagReachesServerAndFileUnchanged_data()
    {
        QTest::addColumn<int>("row");
        // Rows hold indexes into AcceptedForms, and the test fetches the case by that index.
        for (size_t row = 0; row < AcceptedForms().size(); ++row)
            QTest::newRow(AcceptedForms()[row].name) << int(row);
    }

    // Whatever the dialog accepts, the server applies the emitted list to the
    // same settings, and the file written from it reads back unchanged.
    void acceptedTagReachesServerAndFileUnchanged()
    {
        QFETCH(int, row);
        ScriptedPrompt prompt;
        TagInGroup tree;
        QList<QString> list;
        {
            OpenDialog form(&tree.scratch, false);
            AcceptedForms()[row].fill(form);
            form.clickOk();
            // No warning at all is allowed, so each form is accepted as filled.
            QCOMPARE(prompt.textsOf("warn"), QStringList());
            QCOMPARE(form.dialog.result(), int(QDialog::Accepted));
            list = form.emitted;
        }

        ExpectServerAndFileAgree(tree, list);
    }

    void sourceLimitsTakeTheWholeRangeOfTheValueType_data()
    {
        QTest::addColumn<int>("valType");
        QTest::addColumn<QString>("srcMin");
        QTest::addColumn<QString>("srcMax");
        QTest::addColumn<QString>("refusedField"); // empty when taken
        // kSourceLimitEnds gives, for each value type, the ends of its range and the next float
        // beyond each end. Every type gets three rows: both ends taken, and each end refused once.
        for (const SourceLimitEnds& ends : kSourceLimitEnds) {
            // The row name uses the type's displayed name, converted to UTF-8 for addRow's %s.
            const QByteArray type = QString::fromStdWString(g_wszModbusValType[ends.valType]).toUtf8();
            QTest::addRow("%s, both ends", type.constData())
                << int(ends.valType) << ends.least << ends.greatest << QString();
            QTest::addRow("%s, below the least", type.constData())
                << int(ends.valType) << ends.belowLeast << ends.greatest
                << "Шкала значений из устройства: Минимум";
            QTest::addRow("%s, above the greatest", type.constData())
                << int(ends.valType) << ends.least << ends.aboveGreatest
                << "Шкала значений из устройства: Максимум";
        }
    }

    // Typed as keys: the dialog takes the ends of the value type's range as
    // the table readers and addNode do, and refuses the next float beyond.
    void sourceLimitsTakeTheWholeRangeOfTheValueType()
    {
        QFETCH(int, valType);
        QFETCH(QString, srcMin);
        QFETCH(QString, srcMax);
        QFETCH(QString, refusedField);
        ScriptedPrompt prompt;
        TagInGroup tree;
        QList<QString> list;
        {
            OpenDialog form(&tree.scratch, false);
            // A holding register admits a value type and a transformation, so the line scale can
            // be chosen.
            form.combo("regTypeBox")->setCurrentIndex(MB_HOLDING_REGISTER);
            form.combo("valTypeBox")->setCurrentIndex(valType);
            form.combo("transformTypeBox")->setCurrentIndex(TRANSFORM_LINE_SCALE);
            form.type("srcMinEdit", srcMin);
            form.type("srcMaxEdit", srcMax);
            // Return stands in for OK here; the dialog's result shows whether it accepted or
            // refused.
            QTest::keyClick(form.edit("srcMaxEdit"), Qt::Key_Return);
            const bool taken = refusedField.isEmpty();
            QCOMPARE(prompt.textsOf("warn"),
                     taken ? QStringList() : QStringList{QString(Texts::TagFieldRefused).arg(refusedField)});
            QCOMPARE(form.dialog.result(), int(taken ? QDialog::Accepted : QDialog::Rejected));
            // A refused row ends here, since no list was emitted.
            if (!taken)
                return;
            list = form.emitted;
        }
        const auto& scale = dynamic_cast<const CTransform_LineScaleData&>(*tree.scratch.Transform);
        // The saved limits equal the typed texts read as floats, so the ends pass from form to
        // model unchanged.
        QCOMPARE(scale.SrcMin, srcMin.toFloat());
        QCOMPARE(scale.SrcMax, srcMax.toFloat());
        ExpectServerAndFileAgree(tree, list);
    }
};

// The test class is declared in this source file, which is why its moc output is included right
// after.
CONFIGURATOR_TEST_MAIN(TagSetupDialogTest)
#include "tagsetupdialog_test.moc"
