#pragma once

// Which product a link peer is. The plug-in's own type on the link is kelpfold (3)
// once the processor is prepared; envelopes naming a type above 3 are dropped.
enum ProductType : int
{
    productNone = 0,
    productSaltmere = 2,
    productKelpfold = 3
};
