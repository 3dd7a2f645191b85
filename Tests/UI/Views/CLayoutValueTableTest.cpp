/*
 * Checks the table that holds a layout's numbers, where a value is either a constant or the result
 * of a small postfix program reading other values. Tests write programs as lists of words, which
 * build() turns into codes and install() hands to the table. Setting a constant then evaluates the
 * values that read it, directly or through others, and queues the owners of those that changed.
 * Propagation is tested in two modes, ordered and depth-first, which must end in the same numbers.
 * The remaining tests cover tolerance, depth, ids, refused programs and the constant pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

using namespace brv;

namespace {

/// A program built from a readable list: numbers are constants, "vN" reads value N, the
/// rest are operator names.
void build(CLayoutProgram& p, CLayoutValueTable& table, const std::vector<std::string>& items)
{
    static const std::pair<const char*, uint16_t> kOps[] = {
        {"/", kCodeDivide}, {"safe/", kCodeSafeDivide}, {"half", kCodeHalve}, {"floor", kCodeFloor},
        {"max", kCodeMax},  {"maxN", kCodeMaxOfN},      {"min", kCodeMin},    {"clamp", kCodeClamp},
        {"-", kCodeSubtract}, {"*", kCodeMultiply},     {"+", kCodeAdd},      {"round", kCodeRound},
    };
    p.clear();
    for (const std::string& item : items) {
        bool op = false;
        // Whole items are compared, so "-" is the operator while "-50" falls through to the
        // constants.
        for (const auto& [name, code] : kOps)
            if (item == name) {
                p.push(code);
                op = true;
            }
        if (op)
            continue;
        if (item[0] == 'v') {
            // A value or constant takes two entries in the program, the code and then its operand:
            // "v3" becomes kCodeValue, 3.
            p.push(kCodeValue, std::stoi(item.substr(1)));
        } else if (item[0] == '#') {
            // "#14" puts the bare number in as a code, for testing codes that have no name.
            p.push(static_cast<uint16_t>(std::stoi(item.substr(1))));
        } else {
            // The program stores the constant's index in this table's pool, so it is valid only
            // for the table it was built with.
            p.push(kCodeConstant, table.internConstant(std::stof(item)));
        }
    }
}

/// Installs the program of items as the definition of id.
bool install(CLayoutValueTable& table, int32_t id, const std::vector<std::string>& items)
{
    CLayoutProgram p;
    build(p, table, items);
    return table.setProgram(id, p);
}

/// n new values without owners, by id.
std::vector<int32_t> createValues(CLayoutValueTable& table, int n)
{
    std::vector<int32_t> ids;
    float* cell = nullptr;
    for (int i = 0; i < n; ++i)
        ids.push_back(table.createValue(nullptr, &cell));
    return ids;
}

// Evaluates one program in a fresh table. The inputs are created first and get ids 0, 1, 2 and so
// on, so "v0" in items is the first input.
float run(const std::vector<std::string>& items, std::vector<float> inputs = {})
{
    CLayoutValueTable table;
    float* cell = nullptr;
    for (float input : inputs)
        table.setConstant(table.createValue(nullptr, &cell), input);
    const int32_t id = table.createValue(nullptr, &cell);
    // A number no case expects, so that a program which stores nothing cannot pass for one that
    // gave 0.
    table.setConstant(id, -777.0);
    EXPECT_TRUE(install(table, id, items));
    return table.valueOf(id);
}

TEST(CLayoutValueTable, CodesComputeInThirtyTwoBitFloats)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> program;
        std::vector<float> inputs;
        float expected;
    };
    // Operands stand in the order they are pushed. A safe divide takes number, divisor, fallback:
    // 9, 3, 7 gives 3, and with a divisor of 0.00005 it gives 7. Max-of-N takes its items and then
    // their count, and starts from -1e20, so -3e20 and -5e20 give -1e20. Clamp takes number, low,
    // high and applies high last: 7 raised to 10 is then cut to 5. Halves round away from zero.
    const Case cases[] = {
        {"divide", {"5", "2", "/"}, {}, 2.5f},
        {"safe divide by a number", {"v0", "v1", "v2", "safe/"}, {9, 3, 7}, 3.0f},
        {"safe divide near zero takes the fallback", {"v0", "v1", "v2", "safe/"}, {9, 0.00005f, 7}, 7.0f},
        {"round 2.5", {"2.5", "round"}, {}, 3.0f},
        {"round -2.5", {"-2.5", "round"}, {}, -3.0f},
        {"round 2.4999", {"2.4999", "round"}, {}, 2.0f},
        {"floor -2.3", {"-2.3", "floor"}, {}, -3.0f},
        {"floor 2.7", {"2.7", "floor"}, {}, 2.0f},
        {"halve", {"7", "half"}, {}, 3.5f},
        {"max-of-N of nothing", {"0", "maxN"}, {}, 0.0f},
        {"max-of-N floor", {"-3e20", "-5e20", "2", "maxN"}, {}, -1e20f},
        {"max-of-N picks the largest", {"4", "9", "-1", "3", "maxN"}, {}, 9.0f},
        {"clamp lets high win over low", {"7", "10", "5", "clamp"}, {}, 5.0f},
        {"clamp inside", {"7", "1", "10", "clamp"}, {}, 7.0f},
        {"min and subtract", {"3", "8", "min", "1", "-"}, {}, 2.0f},
        {"codes above 13 do nothing", {"3", "#14", "4", "#200", "*"}, {}, 12.0f},
        {"empty program gives 0", {}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.program, c.inputs), c.expected);
    }
}

TEST(CLayoutValueTable, MaxOfNReadsItsCountRounded)
{
    // A count of 1.6 is 2: both items are taken. Counts that are not a constant right before
    // the code are refused when installed, so this one is read through a value.
    CLayoutValueTable table;
    float* cell = nullptr;
    const int32_t id = table.createValue(nullptr, &cell);
    CLayoutProgram p;
    // The larger number lies deeper on the stack. A count cut down to 1 would take just the 3 on
    // top, so 8 shows that both were read.
    p.push(kCodeConstant, table.internConstant(8.0f));
    p.push(kCodeConstant, table.internConstant(3.0f));
    p.push(kCodeConstant, table.internConstant(1.6f));
    p.push(kCodeMaxOfN);
    ASSERT_TRUE(table.setProgram(id, p));
    EXPECT_EQ(*cell, 8.0f);
}

// Such a program is accepted when installed, but its result is dropped and the value keeps the
// number it had.
TEST(CLayoutValueTable, AProgramLeavingTwoNumbersSetsNothing)
{
    CLayoutValueTable table;
    float* cell = nullptr;
    const int32_t id = table.createValue(nullptr, &cell);
    table.setConstant(id, 4.0);
    ASSERT_TRUE(install(table, id, {"1", "2"}));
    EXPECT_EQ(*cell, 4.0f);
}

TEST(CLayoutValueTable, ChangesWithinTheToleranceQueueNothing)
{
    CViewArea area(nullptr, nullptr, false);
    CLayoutValueTable& table = *area.valueTable;
    // Drops whatever was queued so far, so that the checks below see only what setConstant() adds.
    table.clear(CLayoutValueTable::kChanged);
    float* cell = nullptr;
    const int32_t id = table.createValue(&area, &cell);
    const int32_t reader = table.createValue(nullptr, &cell);
    ASSERT_TRUE(install(table, reader, {"v" + std::to_string(id), "1", "+"}));
    table.setConstant(id, 10.0);
    EXPECT_TRUE(table.isQueued(CLayoutValueTable::kChanged, &area));
    table.clear(CLayoutValueTable::kChanged);
    // The difference of 0.00005 is within the tolerance, so the old 10 stays stored, the reader is
    // not evaluated and the owner is not queued. As a float 10.00005 differs from 10, so the
    // comparison below would notice if it had been stored.
    table.setConstant(id, 10.00005);
    EXPECT_EQ(table.valueOf(id), 10.0f);
    EXPECT_EQ(table.valueOf(reader), 11.0f);
    EXPECT_FALSE(table.isQueued(CLayoutValueTable::kChanged, &area));
    table.setConstant(id, 12.0);
    EXPECT_EQ(table.valueOf(reader), 13.0f);
    EXPECT_TRUE(table.isQueued(CLayoutValueTable::kChanged, &area));
    // The reader changed too but has no owner, so the area is the one entry.
    EXPECT_EQ(table.list(CLayoutValueTable::kChanged)->count(), 1);
}

// Each value is the one before plus 1, so value i starts out as i. After the first becomes 1000,
// the value 200 steps away is still updated to 1200, and those from 201 on keep their old numbers.
// The cut is logged once.
TEST(CLayoutValueTable, AChainStopsTwoHundredStepsAway)
{
    pwtest::LogCapture log;
    CLayoutValueTable table;
    std::vector<int32_t> ids;
    float* cell = nullptr;
    for (int i = 0; i < 250; ++i) {
        ids.push_back(table.createValue(nullptr, &cell));
        if (i > 0) {
            ASSERT_TRUE(install(table, ids[i], {"v" + std::to_string(ids[i - 1]), "1", "+"}));
        }
    }
    log.lines.clear();
    table.setConstant(ids[0], 1000.0);
    EXPECT_EQ(table.valueOf(ids[200]), 1200.0f);
    EXPECT_EQ(table.valueOf(ids[201]), 201.0f);    // kept its old number
    EXPECT_EQ(table.valueOf(ids[249]), 249.0f);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
}

TEST(CLayoutValueTable, ACycleIsCutWithOneMessage)
{
    pwtest::LogCapture log;
    CLayoutValueTable table;
    float* cell = nullptr;
    const int32_t a = table.createValue(nullptr, &cell);
    const int32_t b = table.createValue(nullptr, &cell);
    ASSERT_TRUE(install(table, b, {"v" + std::to_string(a), "1", "+"}));
    log.lines.clear();
    // This closes the loop: a reads b, which reads a. The program is still accepted, and following
    // the change round the loop ends at the same depth limit as a long chain.
    ASSERT_TRUE(install(table, a, {"v" + std::to_string(b), "1", "+"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
}

// A value whose source is released loses its whole program, not just that one operand. It drops to
// 0 and is also taken off the readers of its other sources, so a later change to them cannot reach
// it.
TEST(CLayoutValueTable, ReleasingAValueClearsItsReaders)
{
    CLayoutValueTable table;
    float* cell = nullptr;
    const std::vector<int32_t> ids = createValues(table, 3);
    const int32_t source = ids[0];
    const int32_t other = ids[1];
    const int32_t reader = ids[2];
    table.setConstant(source, 5.0);
    table.setConstant(other, 1.0);
    ASSERT_TRUE(install(table, reader, {"v" + std::to_string(source), "v" + std::to_string(other), "+"}));
    EXPECT_EQ(table.valueOf(reader), 6.0f);
    table.releaseValue(source);
    EXPECT_EQ(table.valueOf(reader), 0.0f);
    EXPECT_EQ(table.programCount(reader), 0);
    // It stays 0 when what it read before changes; and it left the other value's readers.
    table.setConstant(other, 9.0);
    EXPECT_EQ(table.valueOf(reader), 0.0f);
    EXPECT_EQ(table.dependantCount(other), 0);
    // The released id is the next one handed out.
    EXPECT_EQ(table.createValue(nullptr, &cell), source);
}

// Cells are added 512 at a time: ids 0 to 511 fill the first chunk, and the next value doubles the
// capacity to 1024.
TEST(CLayoutValueTable, IdsAndChunks)
{
    CLayoutValueTable table;
    float* cell = nullptr;
    EXPECT_EQ(table.createValue(nullptr, &cell), 0);
    for (int i = 1; i < 512; ++i)
        table.createValue(nullptr, &cell);
    EXPECT_EQ(table.cellCapacity(), 512);
    EXPECT_EQ(table.createValue(nullptr, &cell), 512);
    EXPECT_EQ(table.cellCapacity(), 1024);
}

TEST(CLayoutValueTable, RefusesIdsPastTheLastAndBadPrograms)
{
    pwtest::LogCapture log;
    CLayoutValueTable table;
    float* cell = nullptr;
    // Uses up ids 0 to 65534. The next request gets -1 and a null cell, until releasing a value
    // makes its id free again.
    for (int i = 0; i < 0xFFFF; ++i)
        ASSERT_EQ(table.createValue(nullptr, &cell), i);
    EXPECT_EQ(table.createValue(nullptr, &cell), -1);
    EXPECT_EQ(cell, nullptr);
    EXPECT_TRUE(log.has("Layout value table full: 65535 values live"));
    table.releaseValue(77);
    EXPECT_EQ(table.createValue(nullptr, &cell), 77);

    const int32_t id = 5;
    table.setConstant(id, 3.0);
    // Gives the "released value" case below an id that is in range but not live.
    table.releaseValue(9);
    struct Case
    {
        const char* what;
        std::vector<uint16_t> codes;
        const char* line;
    };
    const uint16_t one = static_cast<uint16_t>(table.internConstant(1.0f));
    std::vector<uint16_t> tooDeep;
    // 257 reads of a live value, with no operator to take any off, are more than the stack can
    // hold.
    for (int i = 0; i < 257; ++i) {
        tooDeep.push_back(kCodeValue);
        tooDeep.push_back(1);
    }
    // Each program is sound except for one thing, so the message names the check that refused it.
    // Positions in messages count entries, operands included: in {constant, one, add} the add is
    // code 2.
    const Case cases[] = {
        {"too few operands", {kCodeConstant, one, kCodeAdd}, "Layout program refused for value 5: code 2 finds too few numbers"},
        {"released value", {kCodeValue, 9}, "Layout program refused for value 5: value 9 is not live"},
        {"outside the pool", {kCodeConstant, 40}, "Layout program refused for value 5: constant 40 outside the pool"},
        {"stack overflow", tooDeep, "Layout program refused for value 5: stack overflow"},
        {"max-of-N count not constant", {kCodeValue, 1, kCodeValue, 2, kCodeMaxOfN},
         "Layout program refused for value 5: max-of-N without a constant count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayoutProgram program;
        for (uint16_t code : c.codes)
            program.push(code);
        log.lines.clear();
        EXPECT_FALSE(table.setProgram(id, program));
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        // A refused program leaves the value as it was: still 3, and without a program.
        EXPECT_EQ(table.valueOf(id), 3.0f);
        EXPECT_EQ(table.programCount(id), 0);
    }
}

/// A graph of values shaped like a layout's: a few inputs, and values whose programs read
/// earlier ones (each reached along several paths), with whole and half numbers.
class RandomGraph
{
public:
    /// inputs, when given, replace the inputs' first numbers: the graph is then built with
    /// them, each program evaluated once when installed.
    RandomGraph(uint32_t seed, bool ordered, int count, const std::vector<float>* inputs = nullptr) : random(seed)
    {
        table.setOrderedPropagation(ordered);
        for (CViewArea*& owner : owners) {
            owner = new CViewArea(nullptr, nullptr, false);
            owner->valueTable->clear(CLayoutValueTable::kChanged);
        }
        float* cell = nullptr;
        for (int i = 0; i < count; ++i) {
            // Owners take turns: value i belongs to owner i % 5.
            ids.push_back(table.createValue(owners[i % kOwners], &cell));
            if (i < kInputs) {
                // Drawn even when inputs replaces it; otherwise the random sequence would shift
                // and the rebuilt graph would get different programs.
                const int first = pick(0, 40);
                table.setConstant(ids[i], inputs != nullptr ? (*inputs)[i] : first);
                continue;
            }
            // Reads from the last few values, so that paths of different lengths meet.
            std::vector<std::string> p;
            const int reads = pick(1, 4);
            for (int r = 0; r < reads; ++r) {
                // Reads reach back between 1 and 12 values and never forward, so the graph has no
                // cycles. The same value may be read twice.
                p.push_back("v" + std::to_string(ids[i - pick(1, std::min(i, 12))]));
                if (r > 0) {
                    static const char* const kOps[] = {"+", "-", "max", "min", "+"};
                    // An operator follows each read after the first, so one number is left on the
                    // stack whatever the count of reads.
                    p.push_back(kOps[pick(0, 4)]);
                }
            }
            // Closes the program with a halving, a rounded halving, a clamp to -50..500 or a
            // doubling; one draw in five leaves it as it is.
            switch (pick(0, 4)) {
            case 0: p.insert(p.end(), {"half"}); break;
            case 1: p.insert(p.end(), {"half", "round"}); break;
            case 2: p.insert(p.end(), {"-50", "500", "clamp"}); break;
            case 3: p.insert(p.end(), {"2", "*"}); break;
            default: break;
            }
            EXPECT_TRUE(install(table, ids[i], p));
        }
    }
    ~RandomGraph()
    {
        // The body runs before the members are destroyed, so the areas go while the table whose
        // values name them still exists.
        for (CViewArea* owner : owners)
            delete owner;
    }
    // Both ends are included. Each call moves the random sequence on, so adding or reordering
    // calls in the constructor changes every graph.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    static constexpr int kInputs = 3;
    static constexpr int kOwners = 5;
    std::mt19937 random;
    CLayoutValueTable table;
    CViewArea* owners[kOwners] = {};
    std::vector<int32_t> ids;
};

TEST(CLayoutValueTable, AChangeIsFollowedInOrderToTheSameNumbers)
{
    // Each value is evaluated once per change, after everything it reads: the numbers are
    // those of the depth-first walk, path by path, and those of a graph built afresh with
    // the inputs' new numbers.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        RandomGraph ordered(seed, true, 160);
        RandomGraph walked(seed, false, 160);
        for (int change = 0; change < 6; ++change) {
            // Both draws come from the ordered graph and are applied to both graphs, so they get
            // the same change.
            const int input = ordered.pick(0, RandomGraph::kInputs - 1);
            const double number = ordered.pick(-20, 60);
            std::vector<float> before;
            // The old numbers are kept to work out below which owners ought to be queued.
            for (int32_t id : ordered.ids)
                before.push_back(ordered.table.valueOf(id));
            for (RandomGraph* graph : {&ordered, &walked}) {
                // Removes the owners queued by building or by the previous change.
                graph->table.clear(CLayoutValueTable::kChanged);
                graph->table.setConstant(graph->ids[input], number);
            }
            std::vector<float> inputs;
            for (int i = 0; i < RandomGraph::kInputs; ++i)
                inputs.push_back(ordered.table.valueOf(ordered.ids[i]));
            // Built with the current inputs from the start, so its values are evaluated in order
            // of creation and never go through propagation: an independent answer for both modes.
            RandomGraph built(seed, true, 160, &inputs);
            for (size_t i = 0; i < ordered.ids.size(); ++i) {
                ASSERT_EQ(ordered.table.valueOf(ordered.ids[i]), walked.table.valueOf(walked.ids[i])) << "value " << i;
                ASSERT_EQ(ordered.table.valueOf(ordered.ids[i]), built.table.valueOf(built.ids[i])) << "value " << i;
            }
            // The owners of the values that changed are queued, each once; the depth-first
            // walk may add owners whose values moved and came back on the way.
            for (int o = 0; o < RandomGraph::kOwners; ++o) {
                bool changed = false;
                // Steps through the values of owner o: o, o + 5, o + 10 and so on.
                for (size_t i = o; i < ordered.ids.size(); i += RandomGraph::kOwners)
                    changed = changed || ordered.table.valueOf(ordered.ids[i]) != before[i];
                // The ordered mode must match exactly, including no entry when nothing changed, as
                // when the drawn number equals the old one.
                EXPECT_EQ(ordered.table.isQueued(CLayoutValueTable::kChanged, ordered.owners[o]), changed) << o;
                if (changed) {
                    EXPECT_TRUE(walked.table.isQueued(CLayoutValueTable::kChanged, walked.owners[o])) << o;
                }
            }
        }
    }
}

TEST(CLayoutValueTable, OwnersEnterTheChangedListReadersFirst)
{
    // a is read by b and d, both read by c, and e reads c: the owners go in as the walk,
    // path by path, finishes with them: e, c, b, d, then a.
    for (bool ordered : {true, false}) {
        SCOPED_TRACE(ordered);
        // Declared before the table, so the areas outlive the values that name them.
        std::vector<std::unique_ptr<CViewArea>> owners;
        CLayoutValueTable table;
        table.setOrderedPropagation(ordered);
        std::vector<int32_t> ids;
        float* cell = nullptr;
        for (int i = 0; i < 5; ++i) {
            owners.push_back(std::make_unique<CViewArea>(nullptr, nullptr, false));
            owners.back()->valueTable->clear(CLayoutValueTable::kChanged);
            ids.push_back(table.createValue(owners.back().get(), &cell));
        }
        const auto v = [&](int i) { return "v" + std::to_string(ids[i]); };
        // b is linked to a before d is. The walk from a therefore goes to b, c and e first and
        // finishes e, c, b; then it goes to d, finds c and e queued already, and finishes d and a.
        ASSERT_TRUE(install(table, ids[1], {v(0), "1", "+"}));
        ASSERT_TRUE(install(table, ids[3], {v(0), "2", "*"}));
        ASSERT_TRUE(install(table, ids[2], {v(1), v(3), "+"}));
        ASSERT_TRUE(install(table, ids[4], {v(2), "half"}));
        table.clear(CLayoutValueTable::kChanged);
        // a = 10 gives b = 11, d = 20, c = 31 and e = 15.5.
        table.setConstant(ids[0], 10.0);
        EXPECT_EQ(table.valueOf(ids[4]), 15.5f);
        const CLayoutAreaList* changed = table.list(CLayoutValueTable::kChanged);
        ASSERT_NE(changed, nullptr);
        std::vector<CViewArea*> order(changed->begin(), changed->end());
        EXPECT_EQ(order, (std::vector<CViewArea*>{owners[4].get(), owners[2].get(), owners[1].get(),
                                                   owners[3].get(), owners[0].get()}));
    }
}

TEST(CLayoutValueTable, AChangeReachesWhatWasLinkedOrUnlinkedSinceTheLastOne)
{
    // The same value changes again after the links between values changed: a reader added
    // meanwhile follows, one whose program was replaced does not, and a program rebuilt
    // with another constant goes on following what it reads.
    CLayoutValueTable table;
    const std::vector<int32_t> ids = createValues(table, 4);
    const int32_t a = ids[0];
    const int32_t b = ids[1];
    const int32_t c = ids[2];
    const int32_t d = ids[3];
    const std::string va = "v" + std::to_string(a);
    ASSERT_TRUE(install(table, b, {va, "1", "+"}));
    ASSERT_TRUE(install(table, d, {va, "v" + std::to_string(b), "+"}));
    // b becomes 2, so d is 1 + 2 = 3. This first change comes before the links are altered, so the
    // second one cannot rely on an order worked out for the first.
    table.setConstant(a, 1.0);
    EXPECT_EQ(table.valueOf(d), 3.0f);
    ASSERT_TRUE(install(table, c, {"v" + std::to_string(b), "10", "*"}));
    ASSERT_TRUE(install(table, b, {va, "2", "+"}));
    // The readers are b and d; replacing b's program has not counted b twice.
    EXPECT_EQ(table.dependantCount(a), 2);
    // b = 5 + 2 = 7, so c = 70 and d = 5 + 7 = 12.
    table.setConstant(a, 5.0);
    EXPECT_EQ(table.valueOf(b), 7.0f);
    EXPECT_EQ(table.valueOf(c), 70.0f);
    EXPECT_EQ(table.valueOf(d), 12.0f);
    // d now reads nothing, so the next change moves c to (6 + 2) * 10 = 80 and leaves d at 4.
    ASSERT_TRUE(install(table, d, {"4"}));
    table.setConstant(a, 6.0);
    EXPECT_EQ(table.valueOf(c), 80.0f);
    EXPECT_EQ(table.valueOf(d), 4.0f);
}

TEST(CLayoutValueTable, CyclesAndDeepChainsAreFollowedPathByPath)
{
    // Where the limit would cut a path, the change is followed as the depth-first walk
    // follows it: the same numbers and the same single message.
    pwtest::LogCapture log;
    for (bool ordered : {true, false}) {
        SCOPED_TRACE(ordered);
        CLayoutValueTable table;
        table.setOrderedPropagation(ordered);
        float* cell = nullptr;
        // A diamond whose long side is 205 steps and short side 2: the limit cuts the long
        // side only.
        const int32_t source = table.createValue(nullptr, &cell);
        std::vector<int32_t> chain{source};
        for (int i = 0; i < 205; ++i) {
            chain.push_back(table.createValue(nullptr, &cell));
            // The source starts at 0, so chain[i] holds i until the source changes.
            ASSERT_TRUE(install(table, chain.back(), {"v" + std::to_string(chain[chain.size() - 2]), "1", "+"}));
        }
        const int32_t shortcut = table.createValue(nullptr, &cell);
        ASSERT_TRUE(install(table, shortcut, {"v" + std::to_string(source), "2", "*"}));
        const int32_t meet = table.createValue(nullptr, &cell);
        // Reached in 2 steps through the shortcut and in 151 through the chain. Both are under the
        // limit, so this value must come out complete although the chain is cut further on.
        ASSERT_TRUE(install(table, meet, {"v" + std::to_string(shortcut), "v" + std::to_string(chain[150]), "+"}));
        log.lines.clear();
        table.setConstant(source, 100.0);
        // chain[200] is 100 + 200, chain[201] keeps its old 201, and the meeting value is 2 * 100
        // plus chain[150], which is 250.
        EXPECT_EQ(table.valueOf(chain[200]), 300.0f);
        EXPECT_EQ(table.valueOf(chain[201]), 201.0f);
        EXPECT_EQ(table.valueOf(meet), 200.0f + 250.0f);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
    }
}

// A number close enough to an entry gets that entry's index, so 0.00005 shares index 0 with 0 and
// the pool ends up with two entries for three requests.
TEST(CLayoutValueTable, InternReusesNearEntries)
{
    CLayoutValueTable table;
    EXPECT_EQ(table.internConstant(0.0f), 0);
    EXPECT_EQ(table.internConstant(0.00005f), 0);
    EXPECT_EQ(table.internConstant(1.0f), 1);
    EXPECT_EQ(table.constantCount(), 2);
}

} // namespace
