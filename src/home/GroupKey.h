#pragma once

namespace Domivo {

// How the home screen groups its accessories: one section per room, or one per category.
// HomeView::GroupKey names the same type.
enum class GroupKey { room, category };

}  // namespace Domivo
