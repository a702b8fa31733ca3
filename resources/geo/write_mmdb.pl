#!/usr/bin/perl
# Writes a MaxMind DB from a table of this folder:
#   write_mmdb.pl country country.tsv Country.mmdb   (GeoLite2-Country records)
#   write_mmdb.pl asn asn.tsv ASN.mmdb               (GeoLite2-ASN records)
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my ($kind, $table, $output) = @ARGV;
die "usage: write_mmdb.pl country|asn <table> <output>\n" unless $output && ($kind eq 'country' || $kind eq 'asn');

my %types = (
    continent                      => 'map',
    country                        => 'map',
    registered_country             => 'map',
    names                          => 'map',
    en                             => 'utf8_string',
    iso_code                       => 'utf8_string',
    autonomous_system_number       => 'uint32',
    autonomous_system_organization => 'utf8_string',
);

sub country_record {
    my ($code, $name) = @_;
    my $country = { iso_code => $code, names => { en => $name } };
    return { country => $country, registered_country => { %$country } };
}

sub asn_record {
    my ($number, $organisation) = @_;
    return { autonomous_system_number => $number + 0, autonomous_system_organization => $organisation };
}

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => $kind eq 'country' ? 'GeoLite2-Country' : 'GeoLite2-ASN',
    languages             => ['en'],
    description           => { en => 'Quenor test data: documentation ranges only' },
    # The tables hold nothing but reserved ranges, which the writer drops by default.
    remove_reserved_networks => 0,
    # As in the published databases: IPv4-mapped and 6to4 addresses find the IPv4 records.
    alias_ipv6_to_ipv4    => 1,
    map_key_type_callback => sub { $types{ $_[0] } // die "no type for key $_[0]\n" },
);

open(my $in, '<', $table) or die "cannot read $table: $!\n";
while (my $line = <$in>) {
    chomp $line;
    next if $line =~ /^\s*(#|$)/;
    my ($network, @fields) = split /\t/, $line;
    die "$table:$.: expected three columns\n" unless @fields == 2;
    $tree->insert_network($network, $kind eq 'country' ? country_record(@fields) : asn_record(@fields));
}
close $in;

open(my $out, '>:raw', "$output.part") or die "cannot write $output.part: $!\n";
$tree->write_tree($out);
close $out or die "cannot write $output.part: $!\n";
rename "$output.part", $output or die "cannot rename $output.part: $!\n";
