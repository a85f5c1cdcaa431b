// Which resources the frame uses: the wide or narrow set, the menu of the emulation, and how many
// user buttons fit on the command bar. Chosen from the frame's client width at start.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kivra::app {

enum class ResourceSet { Wide, Narrow };

inline constexpr int kNarrowMaxWidth = 299;       // client width at or below this: narrow set
inline constexpr int kUserButtonsMinWidth = 375;  // no user button below this width
inline constexpr int kFourthButtonMinWidth = 520;
inline constexpr int kMaxUserButtons = 4;

ResourceSet resource_set_for_width(int client_width);

// Menu 101 ADM, 102 Viewpoint, 103 Televideo group, 104 HP, 105 Data General; 201..205 narrow.
int menu_resource(uint32_t emulation_type, ResourceSet set);

// How many of the user buttons 2002..2005 the bar gets: a button needs a label and every button
// before it; none below 375 pixels; the fourth only from 520 pixels, or always for HP, Lear and
// Viewpoint sessions, whose bars carry fewer pop-ups.
int user_button_count(std::span<const std::u16string> labels, int client_width, uint32_t emulation_type);

}  // namespace kivra::app
