#include "list_model_base.h"

int ListModelBase::count() const
{
    return rowCount();
}
