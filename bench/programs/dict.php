<?php
// 1,000,000 inserts into an array, then 1,000,000 lookups.
$n = 1000000;
$d = [];
for ($i = 0; $i < $n; $i++) $d["k" . $i] = $i;
$total = 0;
for ($i = 0; $i < $n; $i++) $total += $d["k" . $i];
echo count($d), " ", $total, "\n";
