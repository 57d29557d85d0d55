/*
 * Drives table views, collection views, a picker and the bare selection bookkeeping against small
 * data sources, and compares cells, frames and callbacks with worked-out numbers. Most tests build
 * a view, change the data source's count or heights, and only then tell the view with a reload,
 * insert or delete, because the view asks the source again at that point. Cells come from a reuse
 * pool whose counters show whether scrolling, reloading and measuring made new ones. The plain
 * rows are 44 points high, and most of the expected heights and offsets follow from that.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/InfiniteScrollingView.h"
#include "Platform/UIKit/ListCells.h"
#include "Platform/UIKit/PickerView.h"
#include "Platform/UIKit/PullToRefreshView.h"
#include "Platform/UIKit/TableView.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

// Reuse is only counted here, and checked keeps its value when the cell goes to another row. The
// first test depends on that to see state left over from an earlier row.
class CheckCell : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void prepareForReuse() override { ++prepared; }
  bool checked = false;  // state the data source must reset itself
  int prepared = 0;
};

// Serves as data source and delegate in one object, so a test can change the count and read the
// selections in the same place. The count has to be changed before the table is told of an insert,
// delete or reload.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  explicit Rows(long n) : count(n) {}
  long tableViewNumberOfRowsInSection(TableView&, long) override { return count; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    // The cast result is used without a test for null. That holds for tables from makeTable, which
    // registers "Check" with a factory that makes this cell type.
    auto cell = std::dynamic_pointer_cast<CheckCell>(t.dequeueReusableCellWithIdentifier("Check", p));
    cell->textLabel()->setText("Row " + std::to_string(p.row));
    if (p.row == 0) cell->checked = true;  // only row 0 sets it; nothing clears it
    ++asked;
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& p) override { selected.push_back(p.row); }
  void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& p) override { deselected.push_back(p.row); }
  long count;
  int asked = 0;
  std::vector<long> selected, deselected;
};

class ListTest : public UIKitFixture {
 protected:
  // Registers the cell type before it sets the data source, so the identifier is known when the
  // table first asks for a cell. The test must keep its own pointer to the rows if it wants to
  // change them later.
  std::shared_ptr<TableView> makeTable(const std::shared_ptr<Rows>& rows, double height) {
    auto table = std::make_shared<TableView>(Rect(0, 0, 390, height), TableViewStyle::kPlain);
    table->registerClass("Check", [] { return std::make_shared<CheckCell>(TableViewCellStyle::kDefault, "Check"); });
    table->setDataSource(rows);
    table->setDelegate(rows);
    return table;
  }
};

TEST_F(ListTest, DequeueHandsBackRecycledCellsWithTheirStaleState) {
  auto rows = std::make_shared<Rows>(100);
  auto table = makeTable(rows, 440);  // ten rows of 44
  auto first = table->visibleCells();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(table->reusePool().createdCount(), 10);
  auto row0 = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(row0);
  // Scrolling a whole screen down recycles the first screen's cells.
  table->userScroll({0, 440});
  // A row outside the visible area has no cell, so the lookup gives null even though the row
  // itself still exists.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  auto row10 = std::dynamic_pointer_cast<CheckCell>(table->cellForRowAtIndexPath({0, 10}));
  ASSERT_TRUE(row10);
  EXPECT_EQ(table->reusePool().createdCount(), 10) << "no new cells: all recycled";
  // The cell showing row 10 has been through the pool once, and prepareForReuse ran exactly once
  // on that way.
  EXPECT_EQ(row10->reuseCount(), 1);
  EXPECT_EQ(row10->prepared, 1);
  bool someStale = false;
  // Which of the ten new rows receives row 0's old cell is not fixed by the test, so it looks
  // through all of them. The label below is right in spite of the reuse because the data source
  // sets the text for each row.
  for (const auto& c : table->visibleCells()) someStale |= std::dynamic_pointer_cast<CheckCell>(c)->checked;
  EXPECT_TRUE(someStale) << "row 0's check mark travelled with its recycled cell";
  EXPECT_EQ(*row10->textLabel()->text(), "Row 10");
}

TEST_F(ListTest, ReloadRecyclesEveryVisibleCell) {
  auto rows = std::make_shared<Rows>(3);
  auto table = makeTable(rows, 440);
  auto before = table->visibleCells();
  ASSERT_EQ(before.size(), 3u);
  rows->count = 2;
  table->reloadData();
  auto after = table->visibleCells();
  ASSERT_EQ(after.size(), 2u);
  for (const auto& c : after) {
    EXPECT_NE(std::find(before.begin(), before.end(), c), before.end()) << "the same cell objects come back";
  }
  // Three cells existed and two rows remain, so one cell waits in the pool for a later row.
  EXPECT_EQ(table->reusePool().waitingCount("Check"), 1u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
}

// A list scrolled to its end and reloaded with fewer rows comes back into
// its content: the last rows show, not empty space below them.
TEST_F(ListTest, AListThatShrinksBelowItsOffsetShowsItsLastRows) {
  auto rows = std::make_shared<Rows>(30);
  auto table = makeTable(rows, 440);
  table->layoutIfNeeded();
  // The largest offset that still fills the view: 30 rows of 44 are 1320 points, less the 440 on
  // show, which gives 880.
  const double end = table->contentSize().height - 440;
  ASSERT_GT(end, 0);
  table->setContentOffset({0, end});
  table->layoutIfNeeded();
  rows->count = 3;
  table->reloadData();
  table->layoutIfNeeded();
  // Three rows are 132 points, less than the view's 440, so the only offset inside the content is
  // 0. Left at 880, the view would show none of the three rows.
  EXPECT_EQ(table->contentOffset().y, 0);
  EXPECT_EQ(table->visibleCells().size(), 3u);
  // Content that grows leaves the offset where it is.
  rows->count = 30;
  table->reloadData();
  table->setContentOffset({0, 100});
  rows->count = 31;
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(table->contentOffset().y, 100);
}

TEST_F(ListTest, UnregisteredIdentifierGivesNoCell) {
  auto table = std::make_shared<TableView>();
  // Without a registered class there is nothing to build a cell from. The answer is null, and
  // callers that may use unknown identifiers have to check it.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nope"), nullptr);
}

TEST_F(ListTest, SelectionFollowsTapsAndUpdates) {
  auto rows = std::make_shared<Rows>(20);
  // Five rows of 44 fit, so row 2 is on show and row 15 has to be scrolled to.
  auto table = makeTable(rows, 220);
  EXPECT_TRUE(table->userSelectRow({0, 2}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
  EXPECT_TRUE(table->userSelectRow({0, 15})) << "off screen: scrolled into view first";
  EXPECT_NE(table->cellForRowAtIndexPath({0, 15}), nullptr);
  // Both taps are reported in order, and the second one first gives up row 2. One row at a time
  // stays selected.
  EXPECT_EQ(rows->selected, (std::vector<long>{2, 15}));
  EXPECT_EQ(rows->deselected, std::vector<long>{2});
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 15}));
  // A row past the 20 and a section that does not exist are both refused, and the selection stays
  // at row 15.
  EXPECT_FALSE(table->userSelectRow({0, 99}));
  EXPECT_FALSE(table->userSelectRow({3, 0}));
  // Inserting above the selection moves it down.
  rows->count = 21;
  // One row goes in at index 0, so the selected row 15 becomes 16. The count was raised to 21
  // first, so the source already agrees with the insert.
  table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::kAutomatic);
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 16}));
  rows->count = 20;
  // Deleting the selected row itself leaves no selection. It does not pass to a neighbour.
  table->deleteRowsAtIndexPaths({{0, 16}}, TableViewRowAnimation::kFade);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(ListTest, BatchUpdatesCompleteInALaterTurn) {
  auto rows = std::make_shared<Rows>(2);
  auto table = makeTable(rows, 440);
  table->visibleCells();
  bool done = false;
  table->performBatchUpdates([&] {
    rows->count = 4;
    // The paths use the numbering after the insert: with two old rows at 0 and 1, the new ones are
    // 2 and 3. The count of 4 is set in the same block.
    table->insertRowsAtIndexPaths({{0, 2}, {0, 3}}, TableViewRowAnimation::kAutomatic);
  }, [&](bool finished) { done = finished; });
  EXPECT_EQ(table->visibleCells().size(), 4u);
  // The rows are in place as soon as the call returns, but the completion waits for the run loop.
  // Code that needs it must let the loop turn first.
  EXPECT_FALSE(done);
  runUntilIdle();
  EXPECT_TRUE(done);
}

TEST_F(ListTest, PullToRefreshAndInfiniteScrollingTriggers) {
  auto rows = std::make_shared<Rows>(30);
  auto table = makeTable(rows, 440);
  int refreshes = 0, pages = 0;
  table->addPullToRefreshWithActionHandler([&] { ++refreshes; });
  table->addInfiniteScrollingWithActionHandler([&] { ++pages; });
  table->visibleCells();
  table->userScroll({0, -80});
  EXPECT_EQ(refreshes, 1);
  // The action handler does not end the loading by itself. Until stopAnimating is called, another
  // pull does not start a second refresh.
  table->userScroll({0, -80});
  EXPECT_EQ(refreshes, 1) << "still loading";
  table->pullToRefreshView()->stopAnimating();
  table->triggerPullToRefresh();
  EXPECT_EQ(refreshes, 2);
  // 30 × 44 − 440 = 880 is the offset at which the last row meets the lower edge, which is where
  // the next page is asked for.
  table->userScroll({0, 30 * 44 - 440});
  EXPECT_EQ(pages, 1);
  table->showsInfiniteScrolling = false;
  // Loading is ended here so that only the switched-off flag can be what holds back the next
  // trigger.
  table->infiniteScrollingView()->stopAnimating();
  table->triggerInfiniteScrolling();
  EXPECT_EQ(pages, 1);
}

class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  long collectionViewNumberOfItemsInSection(CollectionView&, long) override { return 60; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& v,
                                                                           const IndexPath& p) override {
    // The dequeued cell is used without a test for null, which relies on "Photo" being registered
    // as gridOf does. The tag is set on each call, so a recycled cell does not keep its old item
    // number.
    auto cell = v.dequeueReusableCellWithReuseIdentifier("Photo", p);
    cell->setTag(p.item());
    return cell;
  }
};

// A 390-point wide grid of 90-point items, 10 apart: four to a line.
std::shared_ptr<CollectionView> gridOf(double height, const std::shared_ptr<Grid>& ds) {
  CollectionViewFlowLayout layout;
  // Four items and the three gaps between them take 4 × 90 + 3 × 10 = 390, exactly the view's
  // width. Any wider item or gap would leave room for only three.
  layout.itemSize = {90, 90};
  layout.minimumInteritemSpacing = 10;
  layout.minimumLineSpacing = 10;
  auto grid = std::make_shared<CollectionView>(Rect(0, 0, 390, height), layout);
  // No factory is given for this identifier, and the view still supplies cells that the data
  // source can tag.
  grid->registerClass("Photo", nullptr);
  grid->setDataSource(ds);
  grid->setDelegate(ds);
  return grid;
}

TEST_F(ListTest, CollectionViewLaysOutAGridAndRecyclesCells) {
  auto ds = std::make_shared<Grid>();
  auto grid = gridOf(400, ds);
  EXPECT_EQ(grid->frameForItemAtIndexPath({0, 4}), Rect(0, 100, 90, 90)) << "four per line";
  auto visible = grid->visibleCells();
  // Lines start at 0, 100, 200 and 300. The next one starts at 400, just outside the view, so four
  // lines of four are on show.
  EXPECT_EQ(visible.size(), 16u);
  int created = grid->reusePool().createdCount();
  // Offset 800 is again the start of a line, so the view needs 16 cells as before and the pool can
  // supply them all.
  grid->userScroll({0, 800});
  EXPECT_EQ(grid->reusePool().createdCount(), created) << "recycled while scrolling";
  EXPECT_TRUE(grid->userSelectItem({0, 35}));
  EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 35}}));
}

// Two sections of five 90-point items, four to a line: the delegate's spacing
// applies to its own section's lines, a negative answer to the layout's.
class SpacedSections : public Grid {
 public:
  long numberOfSectionsInCollectionView(CollectionView&) override { return 2; }
  long collectionViewNumberOfItemsInSection(CollectionView&, long) override { return 5; }
  double collectionViewLayoutMinimumLineSpacingForSectionAtIndex(CollectionView&, long section) override {
    return section == 0 ? 30 : -1;
  }
};

TEST_F(ListTest, FlowLayoutDelegateSetsLineSpacingPerSection) {
  auto ds = std::make_shared<SpacedSections>();
  auto grid = gridOf(800, ds);
  EXPECT_EQ(grid->frameForItemAtIndexPath({0, 4}), Rect(0, 120, 90, 90)) << "section 0: 30 between lines";
  // Section 0 has two lines with 30 between them, so it ends at 90 + 30 + 90 = 210 and section 1
  // starts right there.
  EXPECT_EQ(grid->frameForItemAtIndexPath({1, 0}), Rect(0, 210, 90, 90)) << "sections meet without spacing";
  EXPECT_EQ(grid->frameForItemAtIndexPath({1, 4}), Rect(0, 310, 90, 90)) << "section 1: the layout's 10";
}

// A row whose content asks for a height of its own.
class TallCell : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  double wanted = 0;

 protected:
  Size contentFittingSize(double maxWidth) const override { return {maxWidth, wanted}; }
};

// Gives each row the height its cell will ask for, with a delegate height for row 2 alone. The row
// count is the size of the list, so a test must not shrink it without a reload.
class TallRows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<double> heights;
  std::optional<double> fixedForRow2;
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(heights.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
    auto cell = std::dynamic_pointer_cast<TallCell>(t.dequeueReusableCellWithIdentifier("Tall", p));
    cell->wanted = heights[static_cast<std::size_t>(p.row)];
    return cell;
  }
  double tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& p) override {
    // The automatic value hands the decision back to the cell. Row 2 leaves that path only while a
    // fixed height is set.
    return p.row == 2 && fixedForRow2 ? *fixedForRow2 : TableView::kAutomaticDimension;
  }
};

TEST_F(ListTest, AutomaticRowsTakeTheirCellsFittingHeight) {
  auto rows = std::make_shared<TallRows>();
  // Row 2 asks for 75 but gets the fixed 20, and row 3 asks for 0 and gets the estimate of 50. The
  // tops are running sums: 0, 30, 150 and 170, with the content ending at 220.
  rows->heights = {30, 120, 75, 0};
  rows->fixedForRow2 = 20;
  auto table = std::make_shared<TableView>(Rect(0, 0, 390, 600), TableViewStyle::kPlain);
  table->registerClass("Tall", [] { return std::make_shared<TallCell>(TableViewCellStyle::kDefault, "Tall"); });
  table->rowHeight = TableView::kAutomaticDimension;
  table->estimatedRowHeight = 50;
  table->setDataSource(rows);
  table->setDelegate(rows);
  table->layoutIfNeeded();
  // Row 2's delegate height wins; a row that fits nothing takes the estimate.
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), Rect(0, 0, 390, 30));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 30, 390, 120));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), Rect(0, 150, 390, 20));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}), Rect(0, 170, 390, 50));
  EXPECT_EQ(table->contentSize().height, 220);
  // Measuring hands its cells back: no more cells than rows on show.
  EXPECT_EQ(table->reusePool().createdCount(), 4);

  // Row 0 grows by 60, so the content goes from 220 to 90 + 120 + 20 + 50 = 280. The source's
  // heights are read again only with the reload.
  rows->heights[0] = 90;
  table->reloadData();
  EXPECT_EQ(table->contentSize().height, 280) << "a reload measures again";
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().height(), 120);
}

TEST_F(ListTest, ContentSizeObserversHearEachChangeWhileKept) {
  auto rows = std::make_shared<Rows>(3);
  auto table = makeTable(rows, 440);
  std::vector<double> heard;
  // The observer lasts as long as the returned token, so the token has to be kept in a variable.
  auto token = table->observeContentSize([&](Size size) { heard.push_back(size.height); });
  table->reloadData();  // 3 rows of 44
  rows->count = 5;
  table->reloadData();
  table->reloadData();  // the same size again: no change to hear
  table->setContentSize({390, 10});
  // Three rows give 132 and five give 220. The third reload is silent because the size is the
  // same, and a size set directly is heard like one from a reload.
  EXPECT_EQ(heard, (std::vector<double>{132, 220, 10}));
  token.reset();
  table->setContentSize({390, 20});
  EXPECT_EQ(heard.size(), 3u) << "dropping the token removes the observer";

  EXPECT_EQ(table->indicatorFlashCount(), 0);
  table->flashScrollIndicators();
  table->flashScrollIndicators();
  EXPECT_EQ(table->indicatorFlashCount(), 2);
}

// Only the middle wheel has a width of its own. The negative answer for the others means that the
// picker decides.
class Wheels : public PickerViewDataSource, public PickerViewDelegate {
 public:
  long numberOfComponentsInPickerView(PickerView&) override { return 3; }
  long pickerViewNumberOfRowsInComponent(PickerView&, long) override { return 4; }
  double pickerViewWidthForComponent(PickerView&, long component) override { return component == 1 ? 50 : -1; }
};

TEST_F(ListTest, PickerWheelWidthComesFromTheDelegateElseAnEqualShare) {
  auto picker = std::make_shared<PickerView>();
  picker->setFrame(Rect(0, 0, 300, 216));
  EXPECT_EQ(picker->widthForComponent(0), 0) << "no wheels yet";
  auto wheels = std::make_shared<Wheels>();
  picker->setDataSource(wheels);
  EXPECT_EQ(picker->widthForComponent(1), 100) << "no delegate: a third each";
  picker->setDelegate(wheels);
  // The share is a third of the full 300, not half of the 250 left beside the 50-point wheel. A
  // wheel's own width does not change the others.
  EXPECT_EQ(picker->widthForComponent(0), 100);
  EXPECT_EQ(picker->widthForComponent(1), 50);
  EXPECT_EQ(picker->widthForComponent(3), 0) << "no such wheel";
}

TEST(ListCellsTest, SelectionOutsideTheCountsIsDropped) {
  ListCells<TableViewCell> cells;
  // Section 0 has three rows and section 1 has one, so the valid paths are {0,0} to {0,2} and
  // {1,0}.
  cells.setCounts(2, [](long section) { return section == 0 ? 3 : 1; });
  // The first four paths each break one limit: a negative section, a negative row, a section past
  // the end and a row past the end. Then {0,2} comes twice and must appear once in the result.
  for (IndexPath p : {IndexPath{-1, 0}, IndexPath{0, -1}, IndexPath{2, 0}, IndexPath{1, 1},
                      IndexPath{0, 2}, IndexPath{1, 0}, IndexPath{0, 2}}) {
    cells.select(p, false);
  }
  cells.dropSelectionOutsideCounts();
  EXPECT_EQ(cells.selectedPaths(), (std::vector<IndexPath>{{0, 2}, {1, 0}}));
}

}  // namespace
}  // namespace uikit::testing
