// The deletion of extra cards at the end of an update run: all at once, or
// one by one in a review that shows each card's front, back and area names.
#pragma once

#include "box/card_data.h"

namespace catalog {

// The delete menu and what it leads to; the deleted count goes to the summary.
void delete_extra_cards();

// "Are you sure? (y/n) " at (row, col): true for y, false for n.
bool confirmed(int row, int col);

// One side of a card in the card frame (front: lines 0-11, back: 12-23).
void show_card_side(const box::CardImage& card, bool back);

}  // namespace catalog
