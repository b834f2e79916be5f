<?php
// Builds a table row of one million cells: the page-building statement.
$s = "";
for ($i = 1; $i <= 1000000; $i++) {
    $s = $s . "<td>" . $i . "</td>";
}
echo strlen($s), "\n";
