// A step's label from the products of the best word's own entries alone,
// without the step's total over every entry.
//
// The label is the best word's entry of largest weight, product / total,
// the first of equal weights, and entry 0 of the whole relation when no
// weight is above 0. Division by one positive total keeps the products'
// order, so the first largest product is the first largest weight, unless
// rounding makes two quotients equal: when the largest is so small that its
// quotient could leave the normal range, or another product before it is
// within a few units in the last place. Those steps need the total.
//
// What holds without any assumption: a product that is not finite makes the
// total not finite, and every weight then is NaN or a zero; with every
// product 0 every weight is 0 or NaN. Either way the label is entry 0's.
//
//   label_without_total({0.2, 0.5, 0.5}, 1e-300) == 1
//   label_without_total({0.0, 0.0}, 1e-300) == kFirstEntry
//   label_without_total({0.49999999999999994, 0.5}, 1e-300) == kNeedsTotal  // one unit apart
#ifndef VANTREL_LABEL_WITHOUT_TOTAL_H
#define VANTREL_LABEL_WITHOUT_TOTAL_H

#include <span>

#include "flat_trie.h"

namespace vantrel {

inline constexpr int kFirstEntry = -1;  // the label of entry 0 of the relation
inline constexpr int kNeedsTotal = -2;  // too close to call without the total

// The index into `products` of the label, kFirstEntry or kNeedsTotal.
// `floor` is the smallest largest product whose weight is surely normal
// (products_floor); +inf where the bounds do not hold. With `spread` > 0
// the products are the reference's only to within that relative error
// (up to one positive factor for all of them): any other product within it
// of the largest, before or after, needs the total.
int label_without_total(std::span<const double> products, double floor, double spread = 0);

// The relative error by which a learned model's weights, made by two ways
// of normalising the same passes over a stroke of `steps` samples, may
// differ while every value stays in the normal range: along any chain a
// pass step rounds a value at most four times (its weighting, the division
// by the total, one product and one sum of nonnegative terms), a scale
// made of one total a step once a step, and a weight at most four times
// at the end; the two ways together stay within half of this. A total's
// own rounding scales a whole row alike and cancels.
double rounding_spread(int steps);

// The largest value any row of a pass over `trie` can hold: rows start as 1
// at the root, and each step moves a row normalised to sum 1 by the nodes'
// shares and keeps. +inf when a share or keep is negative or not finite, as
// products could then be negative and the total below the largest.
double row_bound(const flat_trie& trie);

// The floor for one step: a total over `entries` entries of products
// table[label] * backward * forward is at most entries * max(table) *
// forward_bound * backward_bound (with room for rounding), and a largest
// product of 4 * DBL_MIN times that has a normal weight. +inf when a value
// of the table is negative or not finite, or the bound overflows.
double products_floor(int entries, const double* table, double forward_bound, double backward_bound);

}  // namespace vantrel

#endif  // VANTREL_LABEL_WITHOUT_TOTAL_H
